# Build-time settings: cache variables turned into one generated header of defaults.
# Tests and the demo override them in-process through BuildSettings::current().
set(NIMBARA_API_ENDPOINT_OVERRIDE "" CACHE STRING "HTTPS API endpoint override (\"/v1\" is appended); empty for discovery")
set(NIMBARA_INITIAL_ENDPOINT "https://api.nimbara-vpn.net" CACHE STRING "Endpoint tried on first launch")
set(NIMBARA_ROOM_ID "q2Hb0xWc9mR7tLk4VnE1sJpA8dYf3uZoXiG6wCeT5rM=" CACHE STRING "Room identifier sent as X-Room-Id (Base64 of 32 bytes)")
set(NIMBARA_TRUSTED_KEY_RECORD "ed25519:9f2c4b7a1e6d3085c4f1a2b3e7d90c6a5b8f1e2d3c4a5b6978e0f1a2b3c4d5e6" CACHE STRING "Key record a candidate's /ed25519.pub must match")
set(NIMBARA_FALLBACK_SEEDS "c2VlZC1hbHBoYQ==;c2VlZC1icmF2bw==;c2VlZC1jaGFybGll" CACHE STRING "Three fallback seeds")
set(NIMBARA_TOP_LEVEL_DOMAIN "net" CACHE STRING "Top-level domain of derived endpoints")
set(NIMBARA_SEED_URL_TEMPLATE "https://api.{seed}.{tld}" CACHE STRING "Seed to endpoint URL template")
set(NIMBARA_TRACE_URL "https://www.cloudflare.com/cdn-cgi/trace" CACHE STRING "CDN trace page")
set(NIMBARA_SHORT_LINK_URL "https://bit.ly/nimbara-seeds" CACHE STRING "Short link that redirects to the seed list")
set(NIMBARA_CODE_HOST_URL "https://raw.githubusercontent.com/nimbara/seeds/main/seeds.txt" CACHE STRING "Seed list on the code host")
set(NIMBARA_CDN_MIRROR_URL "https://cdn.jsdelivr.net/gh/nimbara/seeds@main/seeds.txt" CACHE STRING "CDN mirror of the seed list")
set(NIMBARA_PROXY_MIRRORS "" CACHE STRING "Proxy mirror prefixes of raw files, ';'-separated")
set(NIMBARA_DNS_CHECK_HOST "dns.google" CACHE STRING "Public host of the DNS reachability check")
set(NIMBARA_SUPPORT_ADDRESS "support@nimbara-vpn.net" CACHE STRING "Support e-mail address")
set(NIMBARA_WEB_SITE "https://nimbara-vpn.net" CACHE STRING "Web site")
set(NIMBARA_CARD_PROVIDER_URL "https://api.stripe.com" CACHE STRING "Card token provider base URL")
set(NIMBARA_NODE_DOMAIN "node.nimbara-vpn.net" CACHE STRING "Service node domain")
set(NIMBARA_EXTRA_CA_FILE "" CACHE STRING "Extra CA file trusted besides the system roots (test and demo builds only)")

configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings_defaults.h.in
               ${PROJECT_BINARY_DIR}/generated/nimbara/build_settings_defaults.h @ONLY)
