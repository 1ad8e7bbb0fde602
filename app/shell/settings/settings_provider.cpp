/*
 * Holds the settings and cached service answers in memory, backed by the preference store and, for
 * two large caches, by files of their own. Construction starts the loaders, and ready() lets a
 * caller wait for them. A typical change sets the fields, notifies listeners and then hands copies
 * to free write coroutines, which can finish after the provider is gone. Those coroutines report
 * to one shared SettingsSaveWatch, which signals a failed write once until a write succeeds again.
 * Coroutines that touch members after an await test a QPointer first.
 */
#include "app/shell/settings/settings_provider.h"

#include "app/shell/settings/date_helpers.h"
#include "app/shell/settings/dev_log.h"
#include "app/shell/settings/preference_keys.h"
#include "platform/atomicfile/atomic_file_qt.h"
#include "platform/seams/device_identity.h"
#include "platform/seams/package_info.h"
#include "platform/seams/platform_brightness.h"
#include "platform/seams/plugin_registry.h"
#include "platform/seams/preferences.h"
#include "platform/seams/system_locale.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringList>

#include <unicode/locid.h>

#include <vector>

namespace nimbara {

using Json = SettingsProvider::Json;

namespace {

// 24 hours in milliseconds; isEngineConfigStale treats a configuration older than this as stale.
constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kTapResetMs = 2000;
constexpr int kTapsToReveal = 5;

const QString& tag() {
    static const QString t = QStringLiteral("SettingsProvider");
    return t;
}

// A function-local static, so the sink exists at first use whatever the order of static
// initialisation. It belongs to the process, not to one provider.
std::function<void(bool)>& routeModeSink() {
    static std::function<void(bool)> sink;
    return sink;
}

// With no sink installed the mode is dropped, not queued for a later one.
void sendRouteMode(bool global) {
    if (const auto& sink = routeModeSink()) sink(global);
}

// Compact JSON. The replace handler puts U+FFFD in place of invalid UTF-8, where the default
// handler would throw and abort the save.
QString jsonText(const Json& value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<Json> decode(const QString& text) {
    const std::string bytes = text.toStdString();
    // With exceptions turned off, malformed text gives a discarded value, which becomes nullopt.
    // The text "null" is valid JSON and comes back as a null value, so callers still have to check
    // the shape.
    Json parsed = Json::parse(bytes, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// A JSON value as text: strings as they are, anything else in its JSON form.
QString asText(const Json& value) {
    // The string case is separate because dumping a string would put JSON quotes around it.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return jsonText(value);
}

// Whether `text` is JSON of the shape asked for: an object, or a list of objects.
std::optional<Json> decodeShaped(const QString& text, bool listOfObjects) {
    std::optional<Json> value = decode(text);
    if (!value) return std::nullopt;
    bool fits = false;
    if (!listOfObjects) {
        fits = value->is_object();
    } else {
        fits = value->is_array();
        // One element that is not an object rejects the whole list: [{},3] gives nullopt, while an
        // empty list fits.
        for (const auto& element : *value) fits = fits && element.is_object();
    }
    return fits ? std::move(value) : std::nullopt;
}

// Through the one atomic writer, in an owner-only directory.
bool writeAccountCache(const QString& key, const QString& text) {
    // The key must be one that accountCacheFile knows, as other keys give an empty path.
    const QString path = SettingsProvider::accountCacheFile(key);
    const QString directory = path.left(path.lastIndexOf(u'/'));
    if (!QDir().mkpath(directory)) return false;
    // Runs on each write, so a directory left from before is narrowed as well as a new one.
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray bytes = text.toUtf8();
    // An empty answer from the writer counts as success.
    return writeFileAtomically(path, QByteArrayView(bytes)).isEmpty();
}

}  // namespace

// Whether the settings' last writes reached the file, and the one report per episode.
class SettingsSaveWatch {
public:
    explicit SettingsSaveWatch(SettingsProvider* owner) : owner_(owner) {}
    ~SettingsSaveWatch() {
        // The listener captures this watch by raw pointer, so it has to go before the watch does.
        // store_ may point to a store that is no longer open; comparing it with the opened
        // instance first avoids calling into a dead object.
        if (store_ && Preferences::openedInstance() == store_) store_->removeSavedListener(listener_);
    }
    SettingsSaveWatch(const SettingsSaveWatch&) = delete;
    SettingsSaveWatch& operator=(const SettingsSaveWatch&) = delete;

    // Any write that reaches the file ends an episode: it carries the values kept
    // in memory too.
    void attach(Preferences& store) {
        // Every write coroutine calls this, so repeated calls with the same store must not add a
        // second listener.
        if (store_ == &store) return;
        if (store_ && Preferences::openedInstance() == store_) store_->removeSavedListener(listener_);
        store_ = &store;
        listener_ = store.addSavedListener([this] { unsaved_ = false; });
    }
    void noteWrite(bool reached) {
        if (reached) {
            unsaved_ = false;
            return;
        }
        // Within an episode only the first failure is signalled. Three failed writes in a row emit
        // savesFailed once; a success followed by another failure emits it a second time.
        if (unsaved_) return;
        unsaved_ = true;
        if (owner_) emit owner_->savesFailed();
    }

private:
    // Write coroutines share ownership of the watch and can keep it alive after the provider. The
    // pointer then reads null and the failure goes unsignalled.
    QPointer<SettingsProvider> owner_;
    Preferences* store_ = nullptr;
    int listener_ = 0;
    bool unsaved_ = false;
};

namespace {

// Free coroutines taking their inputs by value: they outlive the caller's frame.
// A value that did not reach the file stays in memory (the store writes it with
// the next write that succeeds); the watch tells the holder, once per episode.

QCoro::Task<> writeString(std::shared_ptr<SettingsSaveWatch> watch, QString key, QString value) {
    Preferences* store = co_await Preferences::open();
    // Attached before the write starts, so the saved listener is already in place when this write
    // reaches the file.
    watch->attach(*store);
    const bool reached = co_await store->setString(key, value);
    watch->noteWrite(reached);
}

QCoro::Task<> writeInt(std::shared_ptr<SettingsSaveWatch> watch, QString key, qint64 value) {
    Preferences* store = co_await Preferences::open();
    watch->attach(*store);
    const bool reached = co_await store->setInt(key, value);
    watch->noteWrite(reached);
}

QCoro::Task<> writeBool(std::shared_ptr<SettingsSaveWatch> watch, QString key, bool value) {
    Preferences* store = co_await Preferences::open();
    watch->attach(*store);
    const bool reached = co_await store->setBool(key, value);
    watch->noteWrite(reached);
}

QCoro::Task<> removeKey(std::shared_ptr<SettingsSaveWatch> watch, QString key) {
    Preferences* store = co_await Preferences::open();
    watch->attach(*store);
    const bool reached = co_await store->remove(key);
    watch->noteWrite(reached);
}

// Started together, in one write of the file, then awaited.
QCoro::Task<> removeKeys(std::shared_ptr<SettingsSaveWatch> watch, QStringList keys) {
    // QCoro tasks start running when they are called, so the loop below starts the removals and
    // the later loop only waits for them.
    std::vector<QCoro::Task<>> pending;
    pending.reserve(static_cast<std::size_t>(keys.size()));
    Preferences* store = co_await Preferences::open();
    {
        // The block ends the batch before the first removal is awaited. The store is opened above
        // it so that this coroutine does not suspend while the batch is held.
        const Preferences::Batch together(*store);
        for (const QString& key : keys) pending.push_back(removeKey(watch, key));
    }
    for (auto& task : pending) co_await std::move(task);
}

// The three keys that saveLegalDocuments maintains together; clearAll removes them as one set.
QStringList legalDocumentKeys() {
    return {prefkeys::legalDocuments, prefkeys::legalDocumentsHash, prefkeys::legalDocumentsSyncedAt};
}

// The object elements of a JSON array (copied); nothing for any other value.
Json objectElements(const Json& list) {
    // Unlike decodeShaped this filters instead of rejecting: [{"a":1},3,null] becomes [{"a":1}].
    Json out = Json::array();
    if (!list.is_array()) return out;
    for (const auto& element : list)
        if (element.is_object()) out.push_back(element);
    return out;
}

// True when the field is missing, null or blank; a field of another kind than
// text is an error.
bool isBlankText(const Json& document, const char* field) {
    const auto it = document.find(field);
    if (it == document.end() || it->is_null()) return true;
    // The throw ends up in the handler of saveLegalDocuments, which logs it and answers false.
    if (!it->is_string()) throw std::runtime_error(std::string(field) + " is not text");
    return QString::fromStdString(it->get<std::string>()).trimmed().isEmpty();
}

Json deviceInfoJson() {
    DeviceIdentity::Info info;
    // A missing plugin and a failing read end the same way, with placeholders, so the resulting
    // object has its three fields in either case.
    try {
        info = plugin<DeviceIdentity>().read();
    } catch (...) {
        info = {QStringLiteral("Unknown Device"), QStringLiteral("unknown"), QStringLiteral("unknown")};
    }
    Json out = Json::object();
    out["name"] = info.name.toStdString();
    out["serial"] = info.serial.toStdString();
    out["system"] = info.system.toStdString();
    return out;
}

// loadTheme recognises a stored mode by the words "light" and "dark" inside this text, so both
// must stay in their names. "ThemeMode.system" contains neither and is read back as system.
QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("ThemeMode.light");
    case ThemeMode::dark: return QStringLiteral("ThemeMode.dark");
    case ThemeMode::system: break;
    }
    return QStringLiteral("ThemeMode.system");
}

// Keeps only the language and region of ICU's canonical form, so codes from different sources
// compare equal: "en-us" gives "en_US" and "zh_Hans_CN" gives "zh_CN", without the script.
QString canonicalLocaleCode(const QString& code) {
    const icu::Locale canonical = icu::Locale::createCanonical(code.toUtf8().constData());
    const QString language = QString::fromLatin1(canonical.getLanguage());
    const QString region = QString::fromLatin1(canonical.getCountry());
    return region.isEmpty() ? language : language + u'_' + region;
}

}  // namespace

// Splits at the underscore: "pt_BR" gives language "pt" and region "BR", and "en" gives a language
// with an empty region.
UiLocale parseLocaleCode(const QString& code) {
    const QStringList parts = code.split(u'_');
    if (parts.size() < 2) return UiLocale{code, {}};
    return UiLocale{parts[0], parts[1]};
}

// Installing a sink does not send it the current mode. It hears the stored mode only if it is in
// place before loadFlags sends it, and otherwise first hears the next change.
void SettingsProvider::setRouteModeSink(std::function<void(bool)> sink) { routeModeSink() = std::move(sink); }

SettingsProvider::SettingsProvider(QObject* parent)
    : ChangeNotifier(parent), saveWatch_(std::make_shared<SettingsSaveWatch>(this)) {
    // The task is not kept; the loaders run on by themselves. Some finish inside this call, so
    // their notifications come before any view can connect, and the plugins they read must already
    // be registered.
    loadAll();
}

SettingsProvider::~SettingsProvider() = default;

// ---------------------------------------------------------------- readings

QCoro::Task<> SettingsProvider::ready() const {
    // The outcome is shared and copied into this frame, so the wait needs nothing from the
    // provider once it is suspended. loadAll finishes the outcome after a failure too, so
    // returning from here does not prove that every value was loaded.
    auto outcome = readyOutcome_;
    if (!outcome->done) {
        detail::OutcomeAwaiter<void> waiter{outcome};
        co_await waiter;
    }
}

QString SettingsProvider::versionLabel() const {
    // An unknown version gives empty text instead of a lone "v"; "1.2" gives "v1.2".
    return appVersion_.isEmpty() ? QString() : u'v' + appVersion_;
}

bool SettingsProvider::isDarkMode(const QWidget* /*context*/) const {
    switch (themeMode_) {
    case ThemeMode::dark: return true;
    case ThemeMode::light: return false;
    case ThemeMode::system: break;
    }
    // Asked on each call and not stored, so the answer follows the platform while the mode is
    // system.
    return plugin<PlatformBrightness>().isDark();
}

// The chosen locale wins and the system's is the fallback. Both go through canonicalLocaleCode, so
// callers get one form whichever source was used.
QString SettingsProvider::localeCode() const {
    if (locale_) {
        const QString code = locale_->regionCode.isEmpty() ? locale_->languageCode
                                                            : locale_->languageCode + u'_' + locale_->regionCode;
        return canonicalLocaleCode(code);
    }
    return canonicalLocaleCode(plugin<SystemLocale>().localeCode());
}

bool SettingsProvider::hasCachedProducts() const { return cachedProducts_ && !cachedProducts_->empty(); }

bool SettingsProvider::hasCachedCommissionHistory() const {
    // Goes through the accessor, not the field, because the history is read from its file on first
    // look; the bare field could still be empty.
    const std::optional<Json>& history = commissionHistory();
    return history && !history->empty();
}

const std::optional<Json>& SettingsProvider::downlineData() const {
    return fileCache(prefkeys::cachedDownlineData, JsonShape::object, &SettingsProvider::downlineData_);
}

const std::optional<Json>& SettingsProvider::commissionHistory() const {
    return fileCache(prefkeys::cachedCommissionHistory, JsonShape::listOfObjects, &SettingsProvider::commissionHistory_);
}

bool SettingsProvider::isMembershipExpired() const {
    // Anything that cannot be read as a time counts as expired, so a missing or damaged value
    // never grants membership.
    if (!membershipExpiredAt_ || membershipExpiredAt_->isEmpty()) return true;
    // Uses the parser that honours offsets. "2030-01-01T00:00:00+08:00" would not pass
    // tryParseUtcTimestamp, and a running membership would then look expired.
    const std::optional<QDateTime> expiry = tryParseServiceTimestamp(*membershipExpiredAt_);
    if (!expiry) return true;
    // The exact expiry instant still counts as valid. An expiry of "2030-01-01" means midnight
    // UTC, so the membership is expired from one millisecond later.
    return TimeSource::instance().wallMs() > expiry->toMSecsSinceEpoch();
}

bool SettingsProvider::isEngineConfigStale() const {
    // A configuration without a save time has no known age and is treated like a missing one.
    if (!encodedConfig_ || encodedConfig_->isEmpty() || !encodedConfigSavedAt_) return true;
    const qint64 age = TimeSource::instance().wallMs() - encodedConfigSavedAt_->toMSecsSinceEpoch();
    // Saved while the clock was ahead: its age is unknown, so it is stale.
    return age < 0 || age > kDayMs;
}

// ---------------------------------------------------------------- loading

QCoro::Task<> SettingsProvider::loadAll() {
    // Copied because the provider may be destroyed while the loaders are awaited; after the first
    // await this coroutine uses only its own locals.
    auto outcome = readyOutcome_;
    std::vector<QCoro::Task<>> loaders;
    loaders.reserve(17);
    // Each loader starts as it is pushed, so they overlap, and the loop further down only collects
    // them. The commission history and the downline are not loaded here; fileCache reads them on
    // first use.
    loaders.push_back(loadVersion());
    loaders.push_back(loadTheme());
    loaders.push_back(loadLanguage());
    loaders.push_back(loadDeviceIdentity());
    loaders.push_back(loadFlags());
    loaders.push_back(loadEngineConfig());
    loaders.push_back(loadJson(prefkeys::serverList, JsonShape::listOfObjects, &SettingsProvider::serverList_));
    loaders.push_back(loadSelectedZone());
    loaders.push_back(loadMembershipExpiry());
    loaders.push_back(loadJson(prefkeys::cachedMembership, JsonShape::object, &SettingsProvider::cachedMembership_));
    loaders.push_back(loadJson(prefkeys::cachedProducts, JsonShape::listOfObjects, &SettingsProvider::cachedProducts_));
    loaders.push_back(loadJson(prefkeys::cachedBonuses, JsonShape::listOfObjects, &SettingsProvider::cachedBonuses_));
    loaders.push_back(loadJson(prefkeys::cachedReferralRules, JsonShape::object, &SettingsProvider::referralRules_));
    loaders.push_back(loadJson(prefkeys::cachedCommissionStats, JsonShape::object, &SettingsProvider::commissionStats_));
    loaders.push_back(loadJson(prefkeys::cachedReferralStats, JsonShape::object, &SettingsProvider::referralStats_));
    loaders.push_back(
        loadJson(prefkeys::cachedSupportTickets, JsonShape::listOfObjects, &SettingsProvider::supportTickets_));
    loaders.push_back(loadTicketLastSeen());
    try {
        for (auto& loader : loaders) co_await std::move(loader);
    } catch (...) {
        // Finished before the rethrow, or callers waiting in ready() would hang after a failed
        // load.
        if (!outcome->done) outcome->finish();
        throw;
    }
    if (!outcome->done) outcome->finish();
}

QCoro::Task<> SettingsProvider::loadVersion() {
    // Does not suspend, so this completes during construction. A failure leaves appVersion_ as it
    // was, and listeners are notified either way.
    try {
        appVersion_ = plugin<PackageInfo>().versionText();
    } catch (...) {
    }
    notifyListeners();
    co_return;
}

QCoro::Task<> SettingsProvider::loadTheme() {
    QPointer<SettingsProvider> self(this);
    try {
        Preferences* store = co_await Preferences::open();
        // The provider may have been destroyed while open() was pending, so no member may be
        // touched before this test. The other loaders that open the store follow the same rule.
        if (!self) co_return;
        hasThemePreference_ = store->getBool(prefkeys::hasThemePreference).value_or(false);
        ThemeMode mode = ThemeMode::system;
        // The stored mode counts only together with the flag that the user chose one; without the
        // flag the theme follows the system.
        if (hasThemePreference_) {
            const QString text = store->getString(prefkeys::themeMode).value_or(QString());
            if (text.contains(QLatin1String("light")))
                mode = ThemeMode::light;
            else if (text.contains(QLatin1String("dark")))
                mode = ThemeMode::dark;
        }
        themeMode_ = mode;
    } catch (...) {
        if (!self) co_return;
        themeMode_ = ThemeMode::system;
    }
    notifyListeners();
}

QCoro::Task<> SettingsProvider::loadLanguage() {
    QPointer<SettingsProvider> self(this);
    try {
        Preferences* store = co_await Preferences::open();
        if (!self) co_return;
        // Without a stored code locale_ stays unset, which makes localeCode() follow the system
        // language, and nobody is notified.
        if (const auto code = store->getString(prefkeys::appLanguage)) {
            locale_ = parseLocaleCode(*code);
            notifyListeners();
        }
    } catch (...) {
    }
}

QCoro::Task<> SettingsProvider::loadDeviceIdentity() {
    deviceInfo_ = deviceInfoJson();
    co_return;
}

QCoro::Task<> SettingsProvider::loadFlags() {
    QPointer<SettingsProvider> self(this);
    try {
        Preferences* store = co_await Preferences::open();
        if (!self) co_return;
        showServiceLogs_ = store->getBool(prefkeys::showServiceLogs).value_or(false);
        routeModeGlobal_ = store->getBool(prefkeys::routeModeGlobal).value_or(false);
        // Brings the sink in line with the stored choice at start, also when that is the default
        // false. setRouteModeGlobal sends only changes, so it would not cover this.
        sendRouteMode(routeModeGlobal_);
    } catch (...) {
        if (self) showServiceLogs_ = false;
    }
}

QCoro::Task<> SettingsProvider::loadEngineConfig() {
    QPointer<SettingsProvider> self(this);
    try {
        Preferences* store = co_await Preferences::open();
        if (!self) co_return;
        // Text and save time belong together, so an error in reading either one resets both below.
        encodedConfig_ = store->getString(prefkeys::encodedConfig);
        const auto savedAt = store->getInt(prefkeys::encodedConfigSavedAt);
        encodedConfigSavedAt_ = savedAt ? std::optional(QDateTime::fromMSecsSinceEpoch(*savedAt, Qt::UTC)) : std::nullopt;
    } catch (...) {
        if (!self) co_return;
        encodedConfig_.reset();
        encodedConfigSavedAt_.reset();
    }
}

QCoro::Task<> SettingsProvider::loadJson(QString key, JsonShape shape, std::optional<Json> SettingsProvider::*field) {
    QPointer<SettingsProvider> self(this);
    try {
        Preferences* store = co_await Preferences::open();
        if (!self) co_return;
        const auto text = store->getString(key);
        // Missing or empty text leaves the field as it is, while text that does not parse or has
        // the wrong shape resets it. Readers can therefore rely on the shape of a loaded value.
        if (!text || text->isEmpty()) co_return;
        std::optional<Json> value = decode(*text);
        bool fits = false;
        if (value) {
            if (shape == JsonShape::object) {
                fits = value->is_object();
            } else {
                fits = value->is_array();
                for (const auto& element : *value) fits = fits && element.is_object();
            }
        }
        this->*field = fits ? std::move(value) : std::nullopt;
    } catch (...) {
        if (self) this->*field = std::nullopt;
    }
}

QCoro::Task<> SettingsProvider::loadSelectedZone() {
    QPointer<SettingsProvider> self(this);
    try {
        Preferences* store = co_await Preferences::open();
        if (!self) co_return;
        selectedZone_ = store->getString(prefkeys::selectedZone);
    } catch (...) {
        // Listeners are notified after a failed read too, so the provider has to be checked here
        // before falling through to notifyListeners.
        if (!self) co_return;
    }
    notifyListeners();
}

QCoro::Task<> SettingsProvider::loadMembershipExpiry() {
    QPointer<SettingsProvider> self(this);
    try {
        Preferences* store = co_await Preferences::open();
        if (!self) co_return;
        // Kept as raw text and parsed in isMembershipExpired at each look, so an unreadable value
        // is judged there and not lost here.
        membershipExpiredAt_ = store->getString(prefkeys::membershipExpiredAt);
    } catch (...) {
    }
}

QCoro::Task<> SettingsProvider::loadTicketLastSeen() {
    QPointer<SettingsProvider> self(this);
    // Filled as a local and moved in at the end, so an error halfway leaves no partial map behind.
    std::map<QString, QString> seen;
    try {
        Preferences* store = co_await Preferences::open();
        if (!self) co_return;
        const auto text = store->getString(prefkeys::supportTicketLastSeen);
        if (!text || text->isEmpty()) co_return;
        const std::optional<Json> value = decode(*text);
        if (value && value->is_object())
            for (const auto& [id, time] : value->items()) seen[QString::fromStdString(id)] = asText(time);
    } catch (...) {
        seen.clear();
    }
    if (self) ticketLastSeen_ = std::move(seen);
}

// ---------------------------------------------------------------- operations

QCoro::Task<> SettingsProvider::setThemeMode(ThemeMode mode) {
    // Taken before the first suspension, because saveWatch_ must not be read once the provider may
    // be gone. The same line does the same job in the coroutines below.
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    // Choosing the mode already in force does nothing, so it does not record a preference either.
    if (mode == themeMode_) co_return;
    themeMode_ = mode;
    hasThemePreference_ = true;
    notifyListeners();
    // The mode is written before the flag. If the very first choice is cut off between the two
    // writes, loadTheme finds no flag and ignores the mode.
    co_await writeString(watch, prefkeys::themeMode, themeModeName(mode));
    co_await writeBool(watch, prefkeys::hasThemePreference, true);
}

void SettingsProvider::toggleTheme() {
    // Only an explicit dark turns to light; light and system both turn to dark. The change is made
    // before setThemeMode first suspends, so dropping its task loses nothing.
    setThemeMode(themeMode_ == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark);
}

QCoro::Task<> SettingsProvider::setLanguage(std::optional<QString> code) {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    QPointer<SettingsProvider> self(this);
    if (code) {
        // Here the write comes first and the field follows, so listeners learn of the new language
        // only after the store has answered. A value that missed the file is still applied.
        co_await writeString(watch, prefkeys::appLanguage, *code);
        if (!self) co_return;
        locale_ = parseLocaleCode(*code);
    } else {
        // No code means following the system: the key is removed instead of storing an empty text,
        // which loadLanguage would take for a choice.
        co_await removeKey(watch, prefkeys::appLanguage);
        if (!self) co_return;
        locale_.reset();
    }
    notifyListeners();
}

QCoro::Task<> SettingsProvider::countServiceLogTap() {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    if (showServiceLogs_) co_return;
    tapResetTimer_ = Timer::singleShot(kTapResetMs, [this] { serviceLogTapCount_ = 0; });
    ++serviceLogTapCount_;
    // The first four taps only count, and the timer puts the count back to 0. The fifth reveals
    // the logs, and later taps return at the top.
    if (serviceLogTapCount_ < kTapsToReveal) co_return;
    showServiceLogs_ = true;
    tapResetTimer_.cancel();
    QPointer<SettingsProvider> self(this);
    co_await writeBool(watch, prefkeys::showServiceLogs, true);
    if (self) notifyListeners();
}

QCoro::Task<> SettingsProvider::setRouteModeGlobal(bool global) {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    if (global == routeModeGlobal_) co_return;
    routeModeGlobal_ = global;
    // The sink and the listeners get the mode before it is stored, so the switch does not wait for
    // the file. A failed write is logged and the new mode stays in force.
    sendRouteMode(global);
    notifyListeners();
    try {
        co_await writeBool(watch, prefkeys::routeModeGlobal, global);
    } catch (const std::exception& e) {
        logEvent(QStringLiteral("Failed to persist route mode: ") + QString::fromUtf8(e.what()), tag());
    }
}

QCoro::Task<> SettingsProvider::setSelectedZone(std::optional<QString> zone) {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    selectedZone_ = zone;
    notifyListeners();
    if (zone)
        co_await writeString(watch, prefkeys::selectedZone, *zone);
    else
        co_await removeKey(watch, prefkeys::selectedZone);
}

QCoro::Task<> SettingsProvider::saveEncodedConfig(QString base64Config) {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    // Saving the same text again keeps the earlier time. Text first saved at 1,000 ms and saved
    // again at 5,000 ms still ages from 1,000, so the age runs from the last change of content.
    const bool unchanged = encodedConfig_ == base64Config && encodedConfigSavedAt_.has_value();
    encodedConfig_ = base64Config;
    std::optional<qint64> savedAtMs;
    if (!unchanged) {
        savedAtMs = TimeSource::instance().wallMs();
        encodedConfigSavedAt_ = QDateTime::fromMSecsSinceEpoch(*savedAtMs, Qt::UTC);
    }
    notifyListeners();
    co_await writeString(watch, prefkeys::encodedConfig, base64Config);
    // Uses the moment captured above, so the stored time equals the one in memory however long the
    // first write took.
    if (savedAtMs) co_await writeInt(watch, prefkeys::encodedConfigSavedAt, *savedAtMs);
}

QCoro::Task<> SettingsProvider::saveMembership(Json membership) {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    QString expiry;
    if (membership.is_object()) {
        const auto it = membership.find("expired_at");
        // A missing, null or empty expiry leaves the text empty, and the earlier
        // membershipExpiredAt_ is then kept and written again.
        if (it != membership.end() && !it->is_null()) expiry = asText(*it);
    }
    // Serialised before the move below empties the value.
    const QString membershipText = jsonText(membership);
    cachedMembership_ = std::move(membership);
    if (!expiry.isEmpty()) membershipExpiredAt_ = expiry;
    // Copied now because the member may not be read after the first await.
    const std::optional<QString> expiryToWrite = membershipExpiredAt_;
    notifyListeners();
    co_await writeString(watch, prefkeys::cachedMembership, membershipText);
    if (expiryToWrite && !expiryToWrite->isEmpty()) co_await writeString(watch, prefkeys::membershipExpiredAt, *expiryToWrite);
}

QCoro::Task<> SettingsProvider::clearMembership() {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    // Both fields go before the notification, so a listener that asks isMembershipExpired() gets
    // true at once, without waiting for the removals.
    cachedMembership_.reset();
    membershipExpiredAt_.reset();
    notifyListeners();
    co_await removeKey(watch, prefkeys::cachedMembership);
    co_await removeKey(watch, prefkeys::membershipExpiredAt);
}

QCoro::Task<> SettingsProvider::markTicketSeen(QString ticketId, QString seenAt) {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    if (ticketId.isEmpty() || seenAt.isEmpty()) co_return;
    const std::optional<QDateTime> seen = tryParseUtcTimestamp(seenAt);
    // A time that tryParseUtcTimestamp rejects, such as one with an offset, is ignored instead of
    // stored; it could not be compared later.
    if (!seen) co_return;
    std::optional<QDateTime> stored;
    if (const auto it = ticketLastSeen_.find(ticketId); it != ticketLastSeen_.end())
        stored = tryParseUtcTimestamp(it->second);
    // The mark only moves forward. With 2 May stored, a call with 1 May or with the same instant
    // changes nothing and notifies nobody. A stored text that does not parse counts as none and is
    // replaced.
    if (stored && *seen <= *stored) co_return;

    auto updated = ticketLastSeen_;
    updated[ticketId] = seenAt;
    ticketLastSeen_ = std::move(updated);
    notifyListeners();
    // The whole map is one preference value, so each mark rewrites all entries. The text is built
    // before the write suspends, and a write that throws leaves the mark in memory.
    Json map = Json::object();
    for (const auto& [id, time] : ticketLastSeen_) map[id.toStdString()] = time.toStdString();
    try {
        co_await writeString(watch, prefkeys::supportTicketLastSeen, jsonText(map));
    } catch (...) {
    }
}

QCoro::Task<std::optional<Json>> SettingsProvider::loadLegalDocuments() {
    try {
        Preferences* store = co_await Preferences::open();
        const auto text = store->getString(prefkeys::legalDocuments);
        if (!text || text->isEmpty()) co_return std::nullopt;
        const std::string bytes = text->toStdString();
        // Parses with exceptions, unlike decode(), so that malformed text reaches the handler
        // below and is logged. The documents are not kept in a field; each call reads the store
        // again.
        const Json value = Json::parse(bytes);
        if (!value.is_array()) co_return std::nullopt;
        co_return objectElements(value);
    } catch (const std::exception& e) {
        logEvent(QStringLiteral("Failed to load legal documents: ") + QString::fromUtf8(e.what()), tag());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> SettingsProvider::saveLegalDocuments(Json documents) {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    try {
        const Json docs = objectElements(documents);
        // An empty list counts as incomplete, which also guarantees that front() below has an
        // element.
        bool incomplete = docs.empty();
        for (const auto& doc : docs) {
            // One document lacking either text refuses the whole set, and nothing is written, so
            // the set cached earlier stays in place.
            incomplete = isBlankText(doc, "user_agreement") || isBlankText(doc, "privacy_policy");
            if (incomplete) break;
        }
        if (incomplete) {
            logEvent(QStringLiteral("Refusing to cache incomplete legal documents"), tag());
            co_return false;
        }
        QString hash;
        if (const auto it = docs.front().find("hash"); it != docs.front().end() && !it->is_null()) {
            if (!it->is_string()) throw std::runtime_error("hash is not text");
            hash = QString::fromStdString(it->get<std::string>()).trimmed();
        }
        co_await writeString(watch, prefkeys::legalDocuments, jsonText(docs));
        // Without a hash the old one is removed; left in place it would describe documents that
        // were just replaced.
        if (hash.isEmpty())
            co_await removeKey(watch, prefkeys::legalDocumentsHash);
        else
            co_await writeString(watch, prefkeys::legalDocumentsHash, hash);
        co_await writeInt(watch, prefkeys::legalDocumentsSyncedAt, TimeSource::instance().wallMs());
        // Says that the documents were accepted and handed to the store. A write that did not
        // reach the file is reported through the watch, not here.
        co_return true;
    } catch (const std::exception& e) {
        logEvent(QStringLiteral("Failed to save legal documents: ") + QString::fromUtf8(e.what()), tag());
    }
    co_return false;
}

// Clears account data in memory first, then key group by key group. Each await lets other code run
// and may see the provider destroyed, so self is tested before members are used again. Theme,
// language and route mode are not touched.
QCoro::Task<> SettingsProvider::clearAll() {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    QPointer<SettingsProvider> self(this);
    // Every value this clears goes before the first notification: a listener (the
    // account holder re-applies a cached membership) must never find the signed-out
    // account's data beside what is already cleared.
    encodedConfig_.reset();
    encodedConfigSavedAt_.reset();
    serverList_.reset();
    selectedZone_.reset();
    cachedMembership_.reset();
    membershipExpiredAt_.reset();
    cachedProducts_.reset();
    cachedBonuses_.reset();
    referralRules_.reset();
    referralStats_.reset();
    commissionStats_.reset();
    forgetFileCaches();
    supportTickets_.reset();
    showServiceLogs_ = false;

    // 1. Engine configuration, servers, zone, membership.
    notifyListeners();
    const QStringList configKeys{prefkeys::encodedConfig, prefkeys::encodedConfigSavedAt};
    co_await removeKeys(watch, configKeys);
    if (!self) co_return;
    // Other code may have filled the list again while the removal above was awaited, so it is
    // reset once more just before its key goes.
    serverList_.reset();
    notifyListeners();
    co_await removeKey(watch, prefkeys::serverList);
    if (!self) co_return;
    co_await setSelectedZone(std::nullopt);
    if (!self) co_return;
    co_await clearMembership();
    if (!self) co_return;

    // 2. Shop caches, servers again, legal documents.
    cachedProducts_.reset();
    cachedBonuses_.reset();
    notifyListeners();
    const QStringList shopKeys{prefkeys::cachedProducts, prefkeys::cachedBonuses};
    co_await removeKeys(watch, shopKeys);
    if (!self) co_return;
    serverList_.reset();
    notifyListeners();
    co_await removeKey(watch, prefkeys::serverList);
    // No test of self is needed between these two removals, since they use only the local watch
    // and free functions.
    co_await removeKeys(watch, legalDocumentKeys());
    if (!self) co_return;

    // 3. The session's bonus answer.
    co_await removeKey(watch, prefkeys::userBonusStatus);
    if (!self) co_return;
    notifyListeners();

    // 4. Referral rules, and the account's referral and commission figures: they
    // are the signed-out account's, never the next one's.
    referralRules_.reset();
    referralStats_.reset();
    commissionStats_.reset();
    forgetFileCaches();
    notifyListeners();
    // The fields were emptied and marked as read just before, so a listener asking for these
    // caches cannot load them again from the files not yet deleted.
    removeFileCaches();
    // The history and downline keys are included although those caches have their own files: a
    // value still in the preference file would be picked up by loadFileCache at the next start.
    const QStringList referralKeys{prefkeys::cachedReferralRules, prefkeys::cachedReferralStats,
                                   prefkeys::cachedCommissionStats, prefkeys::cachedCommissionHistory,
                                   prefkeys::cachedDownlineData};
    co_await removeKeys(watch, referralKeys);

    // 5. Legal documents again.
    co_await removeKeys(watch, legalDocumentKeys());
    if (!self) co_return;
    notifyListeners();

    // 6. Support tickets.
    supportTickets_.reset();
    notifyListeners();
    co_await removeKey(watch, prefkeys::cachedSupportTickets);

    // 7. The earlier form of the ticket last-seen map.
    co_await removeKey(watch, prefkeys::ticketLastSeenAt);
    if (!self) co_return;
    notifyListeners();

    // 8. Flags.
    showServiceLogs_ = false;
    const QStringList flagKeys{prefkeys::hasPurchasedProduct, prefkeys::showServiceLogs};
    co_await removeKeys(watch, flagKeys);
    if (self) notifyListeners();
}

// Drops the figures that belong to one account and keeps membership, products, servers and
// referral rules, which clearAll also removes.
QCoro::Task<> SettingsProvider::clearAccountCaches() {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    cachedBonuses_.reset();
    referralStats_.reset();
    commissionStats_.reset();
    forgetFileCaches();
    supportTickets_.reset();
    notifyListeners();
    removeFileCaches();
    const QStringList keys{prefkeys::cachedBonuses, prefkeys::cachedReferralStats, prefkeys::cachedCommissionStats,
                           prefkeys::cachedCommissionHistory, prefkeys::cachedDownlineData,
                           prefkeys::cachedSupportTickets};
    co_await removeKeys(watch, keys);
}

QCoro::Task<> SettingsProvider::saveCache(QString key, Json value, std::optional<Json> SettingsProvider::*field) {
    const std::shared_ptr<SettingsSaveWatch> watch = saveWatch_;
    // The text is made before the value is moved into the field, and the write below then works on
    // it without the provider.
    const QString text = jsonText(value);
    this->*field = std::move(value);
    notifyListeners();
    co_await writeString(watch, key, text);
}

QCoro::Task<> SettingsProvider::saveCachedProducts(Json products) {
    // Returns saveCache's task directly instead of being a coroutine. The key and value pass into
    // saveCache's own frame, so nothing in this call has to outlive it.
    return saveCache(prefkeys::cachedProducts, std::move(products), &SettingsProvider::cachedProducts_);
}
QCoro::Task<> SettingsProvider::saveCachedBonuses(Json bonuses) {
    return saveCache(prefkeys::cachedBonuses, std::move(bonuses), &SettingsProvider::cachedBonuses_);
}
QCoro::Task<> SettingsProvider::saveServerList(Json servers) {
    return saveCache(prefkeys::serverList, std::move(servers), &SettingsProvider::serverList_);
}
QCoro::Task<> SettingsProvider::saveSupportTickets(Json tickets) {
    return saveCache(prefkeys::cachedSupportTickets, std::move(tickets), &SettingsProvider::supportTickets_);
}
QCoro::Task<> SettingsProvider::saveCommissionHistory(Json history) {
    // Runs to the end before the caller gets the task: the file is already written, or its failure
    // logged, when this returns.
    saveFileCache(prefkeys::cachedCommissionHistory, std::move(history), &SettingsProvider::commissionHistory_);
    co_return;
}
QCoro::Task<> SettingsProvider::saveReferralRules(Json rules) {
    return saveCache(prefkeys::cachedReferralRules, std::move(rules), &SettingsProvider::referralRules_);
}
QCoro::Task<> SettingsProvider::saveReferralStats(Json stats) {
    return saveCache(prefkeys::cachedReferralStats, std::move(stats), &SettingsProvider::referralStats_);
}
QCoro::Task<> SettingsProvider::saveCommissionStats(Json stats) {
    return saveCache(prefkeys::cachedCommissionStats, std::move(stats), &SettingsProvider::commissionStats_);
}
QCoro::Task<> SettingsProvider::saveDownline(Json downline) {
    saveFileCache(prefkeys::cachedDownlineData, std::move(downline), &SettingsProvider::downlineData_);
    co_return;
}

// The large per-account caches: each in a file of its own, so a write of any
// preference does not carry them.
QString SettingsProvider::accountCacheFile(const QString& key) {
    QString name;
    if (key == prefkeys::cachedCommissionHistory)
        name = QStringLiteral("commission_history");
    else if (key == prefkeys::cachedDownlineData)
        name = QStringLiteral("downline");
    else
        return {};
    // Only the two keys above have a file; any other key gets an empty path from the branch
    // before.
    return Preferences::defaultDirectory() + QStringLiteral("/account-cache/") + name + QStringLiteral(".json");
}

QStringList SettingsProvider::accountCacheFiles() {
    // removeFileCaches deletes exactly what is listed here, so a cache added to accountCacheFile
    // must be added here too or it would survive sign-out.
    return {accountCacheFile(prefkeys::cachedCommissionHistory), accountCacheFile(prefkeys::cachedDownlineData)};
}

void SettingsProvider::saveFileCache(const QString& key, Json value, std::optional<Json> SettingsProvider::*field) {
    const QString text = jsonText(value);
    this->*field = std::move(value);
    // Set before the notification: a listener that asks for the cache would otherwise trigger the
    // first read, and the older file would replace the value just stored.
    fileCacheRead(field) = true;
    notifyListeners();
    // A failed write is only logged and does not go through the watch; the value stays usable in
    // memory for this run.
    if (!writeAccountCache(key, text)) logEvent(QStringLiteral("Failed to write an account cache"), tag());
}

void SettingsProvider::removeFileCaches() {
    for (const QString& path : accountCacheFiles()) QFile::remove(path);
}

bool& SettingsProvider::fileCacheRead(std::optional<Json> SettingsProvider::*field) {
    // Every field other than downlineData_ shares the commission history's flag, so a third file
    // cache would need a branch and a flag of its own.
    return field == &SettingsProvider::downlineData_ ? downlineRead_ : commissionHistoryRead_;
}

void SettingsProvider::forgetFileCaches() {
    commissionHistory_.reset();
    downlineData_.reset();
    // Marked as read, not unread: an unread cache would be loaded from its file at the next look,
    // bringing back what was just forgotten.
    commissionHistoryRead_ = downlineRead_ = true;
}

const std::optional<Json>& SettingsProvider::fileCache(const QString& key, JsonShape shape,
                                                       std::optional<Json> SettingsProvider::*field) const {
    // Reading a cache on first use changes nothing a reader can tell from its being
    // read at start.
    auto* self = const_cast<SettingsProvider*>(this);
    if (!self->fileCacheRead(field)) self->loadFileCache(key, shape, field);
    // The reference is to the live field, so its content changes with the next save or clear; copy
    // it to keep it across either.
    return this->*field;
}

void SettingsProvider::loadFileCache(const QString& key, JsonShape shape, std::optional<Json> SettingsProvider::*field) {
    // Before the store is open an earlier build's value cannot be looked for: read
    // again on the next look.
    Preferences* store = Preferences::openedInstance();
    if (!store) return;
    // Set before reading, so a missing or damaged file is tried once and not at every look.
    fileCacheRead(field) = true;
    try {
        const bool list = shape == JsonShape::listOfObjects;
        std::optional<QString> text;
        if (store->contains(key)) {
            // Kept in the preference file by an earlier build (newer than any file):
            // moved to its own file.
            text = store->getString(key);
            const bool usable = text && !text->isEmpty() && decodeShaped(*text, list);
            // An unusable one leaves no older file behind it either.
            if (!usable) QFile::remove(accountCacheFile(key));
            // The preference value is dropped once it is safely in its own file, or at once if it
            // is unusable. When the file cannot be written the key stays, and the move is tried
            // again at the next start; the value is used in this run either way.
            if (!usable || writeAccountCache(key, *text)) removeKey(saveWatch_, key);
        } else if (QFile file(accountCacheFile(key)); file.open(QIODevice::ReadOnly)) {
            text = QString::fromUtf8(file.readAll());
        }
        if (!text || text->isEmpty()) return;
        // A value of the wrong shape becomes nullopt, so readers of the accessors meet only the
        // shape they asked for or nothing.
        this->*field = decodeShaped(*text, list);
    } catch (...) {
        this->*field = std::nullopt;
    }
}

}  // namespace nimbara
