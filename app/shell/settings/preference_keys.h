#pragma once

#include <QLatin1String>
#include <QString>

namespace nimbara::prefkeys {

// Every key App keeps in the preference store. Prefixed keys are
// "torvane.nimbara.v1." + a snake-case name; five names carry no prefix and must
// stay that way (stored files of earlier versions use them as they are).

inline constexpr QLatin1String prefix{"torvane.nimbara.v1."};

// Session (ApiService).
inline constexpr QLatin1String currentUser{"torvane.nimbara.v1.current_user"};
// Where earlier versions kept the session token; it now lives in the secret store,
// and this key is only read to move an old token there, then removed.
inline constexpr QLatin1String authToken{"torvane.nimbara.v1.auth_token"};
inline constexpr QLatin1String authTokenTimestamp{"torvane.nimbara.v1.auth_token_timestamp"};
inline constexpr QLatin1String currentDeviceId{"torvane.nimbara.v1.current_device_id"};
inline constexpr QLatin1String userDevices{"torvane.nimbara.v1.user_devices"};
inline constexpr QLatin1String userBonusStatus{"torvane.nimbara.v1.user_bonus_status"};

// Backend client.
inline constexpr QLatin1String apiEndpointEncoded{"torvane.nimbara.v1.api_endpoint_encoded"};
inline constexpr QLatin1String appOpenCount{"torvane.nimbara.v1.app_open_count"};
inline constexpr QLatin1String seedPoolCache{"torvane.nimbara.v1.seed_pool_cache"};
inline constexpr QLatin1String seedPoolRefreshedAt{"torvane.nimbara.v1.seed_pool_refreshed_at"};
inline constexpr QLatin1String bootstrapUnsupported{"torvane.nimbara.v1.bootstrap_unsupported"};

// Settings holder (SettingsProvider is their only writer).
inline constexpr QLatin1String appLanguage{"torvane.nimbara.v1.app_language"};
inline constexpr QLatin1String themeMode{"torvane.nimbara.v1.theme_mode"};
inline constexpr QLatin1String hasThemePreference{"torvane.nimbara.v1.has_theme_preference"};
inline constexpr QLatin1String showServiceLogs{"torvane.nimbara.v1.show_service_logs"};
inline constexpr QLatin1String routeModeGlobal{"route_mode_global"};
inline constexpr QLatin1String selectedZone{"torvane.nimbara.v1.selected_zone"};
inline constexpr QLatin1String serverList{"torvane.nimbara.v1.server_list"};
inline constexpr QLatin1String encodedConfig{"torvane.nimbara.v1.encoded_config"};
inline constexpr QLatin1String encodedConfigSavedAt{"torvane.nimbara.v1.encoded_config_saved_at"};
inline constexpr QLatin1String cachedMembership{"torvane.nimbara.v1.cached_membership"};
inline constexpr QLatin1String membershipExpiredAt{"torvane.nimbara.v1.membership_expired_at"};
inline constexpr QLatin1String cachedProducts{"torvane.nimbara.v1.cached_products"};
inline constexpr QLatin1String cachedBonuses{"torvane.nimbara.v1.cached_bonuses"};
inline constexpr QLatin1String cachedReferralRules{"torvane.nimbara.v1.cached_referral_rules"};
inline constexpr QLatin1String cachedReferralStats{"torvane.nimbara.v1.cached_referral_stats"};
inline constexpr QLatin1String cachedCommissionStats{"torvane.nimbara.v1.cached_commission_stats"};
inline constexpr QLatin1String cachedCommissionHistory{"torvane.nimbara.v1.cached_commission_history"};
inline constexpr QLatin1String cachedDownlineData{"torvane.nimbara.v1.cached_downline_data"};
inline constexpr QLatin1String cachedSupportTickets{"torvane.nimbara.v1.cached_support_tickets"};
inline constexpr QLatin1String supportTicketLastSeen{"torvane.nimbara.v1.support_ticket_last_seen"};
inline constexpr QLatin1String legalDocuments{"torvane.nimbara.v1.legal_documents"};
inline constexpr QLatin1String legalDocumentsHash{"torvane.nimbara.v1.legal_documents_hash"};
inline constexpr QLatin1String legalDocumentsSyncedAt{"torvane.nimbara.v1.legal_documents_synced_at"};
// Earlier forms that nothing writes any more; clearAll still removes them.
inline constexpr QLatin1String ticketLastSeenAt{"torvane.nimbara.v1.ticket_last_seen_at"};
inline constexpr QLatin1String hasPurchasedProduct{"torvane.nimbara.v1.has_purchased_product"};

// Connection control.
inline constexpr QLatin1String rulesetUrlsJson{"ruleset_urls_json"};
inline constexpr QLatin1String rulesetLastRefreshMs{"ruleset_last_refresh_ms"};
inline constexpr QLatin1String rulesetEtagPrefix{"ruleset_etag_"};
inline constexpr QLatin1String nodeSelectionBreakerUntilMs{"node_selection_breaker_until_ms"};

// Shop: store purchases the service has not taken yet, by transaction (the order
// each paid, the account, the product); kept across sign-out until the service
// confirms them.
inline constexpr QLatin1String storePurchaseOrders{"torvane.nimbara.v1.store_purchase_orders"};

// Notices.
inline constexpr QLatin1String noticePopupSeenIds{"torvane.nimbara.v1.notice_popup_seen_ids"};

// "ruleset_etag_" + the rule-set name.
inline QString rulesetEtag(const QString& ruleSetName) { return QString(rulesetEtagPrefix) + ruleSetName; }

// The seen-notice list of one account ("uuid", else "id" of the signed-in user);
// an empty identifier (nobody signed in) gives the plain key.
inline QString noticePopupSeenIdsFor(const QString& accountId) {
    if (accountId.isEmpty()) return QString(noticePopupSeenIds);
    return QString(noticePopupSeenIds) + QLatin1Char('.') + accountId;
}

}  // namespace nimbara::prefkeys
