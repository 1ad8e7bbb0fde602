// nimbara-gallery: shows every shared view of the shell in the light and dark themes
// at the three design sizes (scripts/screenshots gallery photographs them). --locale
// TAG shows the catalogue texts of that locale, right to left for Arabic, Persian and
// Urdu.
#include "tools/gallery/gallery_pages.h"

#include "app/catalogue/app_localizations.h"
#include "app/catalogue/locale_id.h"
#include "app/catalogue/unsupported_locale_error.h"

#include "app/shell/ui/theme/app_theme.h"
#include "app/shell/ui/theme/locale_fonts.h"
#include "app/shell/ui/theme/responsive_metrics.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QLocale>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>

using namespace nimbara;
using namespace nimbara::gallery;

namespace {

const QSize kSizes[] = {{390, 844}, {834, 1194}, {1440, 900}};

// A top-level window of `size` holding one gallery page in `theme`.
std::unique_ptr<QWidget> buildWindow(const GalleryPage& page, const AppTheme& theme, QSize size) {
    AppTheme::setCurrent(theme);
    ResponsiveMetrics::init(size.width(), size.height());
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Nimbara gallery: ") + page.name);
    AppTheme::apply(window.get(), theme);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page.build());
    window->resize(size);
    return window;
}

// The catalogue and the layout direction of `tag` (empty: English, left to right).
bool useLocale(const QString& tag) {
    const QString name = tag.isEmpty() ? QStringLiteral("en") : tag;
    try {
        AppLocalizations::setCurrent(LocaleId::fromTag(name));
    } catch (const UnsupportedLocaleError&) {
        std::fprintf(stderr, "no catalogue for locale %s\n", qPrintable(name));
        return false;
    }
    QApplication::setLayoutDirection(QLocale(name).textDirection());
    LocaleFonts::apply(AppLocalizations::current()->localeName());
    return true;
}

// Interactive: Left/Right change the view, T the theme, 1/2/3 the design size.
class Browser : public QObject {
public:
    Browser() { rebuild(); }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int count = static_cast<int>(galleryPages().size());
        if (key == Qt::Key_Right) index_ = (index_ + 1) % count;
        else if (key == Qt::Key_Left) index_ = (index_ + count - 1) % count;
        else if (key == Qt::Key_T) dark_ = !dark_;
        else if (key >= Qt::Key_1 && key <= Qt::Key_3) size_ = key - Qt::Key_1;
        else return false;
        rebuild();
        return true;
    }

private:
    void rebuild() {
        const GalleryPage& page = galleryPages()[static_cast<size_t>(index_)];
        window_ = buildWindow(page, dark_ ? AppTheme::dark() : AppTheme::light(), kSizes[size_]);
        window_->installEventFilter(this);
        window_->show();
        if (page.open) page.open(window_.get());
    }

    std::unique_ptr<QWidget> window_;
    int index_ = 0;
    bool dark_ = false;
    int size_ = 2;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nimbara-gallery"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shared views of the Nimbara shell"));
    parser.addHelpOption();
    const QCommandLineOption localeOption(
        QStringLiteral("locale"), QStringLiteral("Texts and layout direction of locale <tag> (ar, my, ja, zh_SG...)."),
        QStringLiteral("tag"));
    parser.addOption(localeOption);
    parser.process(app);

    if (!useLocale(parser.value(localeOption))) return 2;

    Browser browser;
    return QApplication::exec();
}
