# Build-time settings: cache variables turned into one generated header of defaults.
# Tests and the demo override them in-process through BuildSettings::current().
set(NIMBARA_API_ENDPOINT_OVERRIDE "" CACHE STRING "HTTPS API endpoint override (\"/v1\" is appended); empty for discovery")
set(NIMBARA_INITIAL_ENDPOINT "https://api.nimbara-vpn.net/v1" CACHE STRING "API endpoint used during the first launches (HTTPS, ending in /v1)")
set(NIMBARA_ROOM_ID "q2Hb0xWc9mR7tLk4VnE1sJpA8dYf3uZoXiG6wCeT5rM=" CACHE STRING "Room identifier sent as X-Room-Id (Base64 of 32 bytes)")
set(NIMBARA_TRUSTED_KEY_ID "nimbara-api-2025" CACHE STRING "Key identifier a candidate's /ed25519.pub must answer")
set(NIMBARA_TRUSTED_PUBLIC_KEY "n1T3Qb7Hk9vVx2cYp0LmWq5sRz8aEf4GuJd6oKtBiAc=" CACHE STRING "Public key a candidate's /ed25519.pub must answer")
set(NIMBARA_FALLBACK_SEEDS "c2VlZC1hbHBoYQ==;c2VlZC1icmF2bw==;c2VlZC1jaGFybGll" CACHE STRING "Three fallback seeds in priority order, ';'-separated")
set(NIMBARA_TOP_LEVEL_DOMAIN "net" CACHE STRING "Top-level domain of derived endpoints")
set(NIMBARA_SEED_URL_TEMPLATE "https://api.{label}.{tld}/v1" CACHE STRING "Endpoint URL of a seed: {label} is the seed's label, {tld} the top-level domain")
set(NIMBARA_TRACE_URL "https://www.cloudflare.com/cdn-cgi/trace" CACHE STRING "CDN trace page")
set(NIMBARA_SHORT_LINK_URL "https://bit.ly/nimbara-seeds" CACHE STRING "Short link that redirects to the seed list")
set(NIMBARA_CODE_HOST_RAW_URL "https://raw.githubusercontent.com" CACHE STRING "Raw-content host of the code host (may carry a path prefix)")
set(NIMBARA_CODE_HOST_ORG "nimbara" CACHE STRING "Code-host organisation of the seed list")
set(NIMBARA_JSDELIVR_URL "https://cdn.jsdelivr.net" CACHE STRING "jsDelivr host mirroring the code host")
set(NIMBARA_PROXY_MIRRORS "https://ghproxy.net;https://gh-proxy.com;https://ghfast.top;https://gh.llkk.cc;https://github.moeyy.xyz" CACHE STRING "Five proxy mirrors of raw files, ';'-separated")
set(NIMBARA_DNS_CHECK_HOST "dns.google" CACHE STRING "Public host of the DNS reachability check")
set(NIMBARA_SUPPORT_ADDRESS "support@nimbara-vpn.net" CACHE STRING "Support e-mail address")
set(NIMBARA_WEB_SITE "https://nimbara-vpn.net" CACHE STRING "Web site")
set(NIMBARA_WHATSAPP_SHARE_HOST "wa.me" CACHE STRING "Public host of WhatsApp's share link (https://<host>/?text=...)")
set(NIMBARA_TELEGRAM_SHARE_HOST "t.me" CACHE STRING "Public host of Telegram's share link (https://<host>/share/url?url=...&text=...)")
set(NIMBARA_CARD_PROVIDER_URL "https://api.stripe.com" CACHE STRING "Card token provider base URL")
set(NIMBARA_NODE_DOMAIN "node.nimbara-vpn.net" CACHE STRING "Service node domain")
set(NIMBARA_PROBE_PORT "443" CACHE STRING "TCP port of the server-list latency test")
if(NOT NIMBARA_PROBE_PORT MATCHES "^[1-9][0-9]*$" OR NIMBARA_PROBE_PORT GREATER 65535)
  message(FATAL_ERROR "NIMBARA_PROBE_PORT must be a port number, not \"${NIMBARA_PROBE_PORT}\"")
endif()
set(NIMBARA_EXTRA_CA_FILE "" CACHE STRING "Extra CA file trusted besides the system roots for loopback hosts only (test and demo builds only)")
set(NIMBARA_MAX_ANSWER_BYTES "33554432" CACHE STRING "Largest API answer body read, in bytes; a larger one fails as a bad answer")

# A release build must trust the system roots alone: the extra CA exists for the
# local simulator of tests and the demo.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT NIMBARA_EXTRA_CA_FILE STREQUAL "")
  message(FATAL_ERROR "NIMBARA_EXTRA_CA_FILE is set (${NIMBARA_EXTRA_CA_FILE}) in a Release build. "
    "The extra CA is for test and demo builds only; clear it (-DNIMBARA_EXTRA_CA_FILE=) to configure a release.")
endif()
if(NOT NIMBARA_MAX_ANSWER_BYTES MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "NIMBARA_MAX_ANSWER_BYTES must be a positive number of bytes, not \"${NIMBARA_MAX_ANSWER_BYTES}\"")
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings_defaults.h.in
               ${PROJECT_BINARY_DIR}/generated/nimbara/build_settings_defaults.h @ONLY)
