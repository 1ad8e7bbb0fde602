#pragma once

namespace nimbara::sim {

class Simulator;

// Control commands for notices, tickets and the legal texts of the child-process form
// (bodies are JSON objects; a bad one answers 400 {"ok": false, "error"}):
//   POST /_sim/notices         {"title", "content", "created_at"?}: a notice from the
//                              operator; "created_at" is written without a zone
//                              ("2024-05-01T10:00:00"), now when absent
//   POST /_sim/role            {"email"} / {"username"} / {"id"}, and {"role"}: the
//                              account's role ("admin" may publish notices)
//   GET  /_sim/tickets         {"ok", "tickets": [{"id", "account", "subject", "status", "responses"}]}
//   POST /_sim/tickets/reply   {"id", "text"}: a staff reply; the ticket turns "admin_responded"
//   POST /_sim/tickets/status  {"id", "status"}: any status text ("closed", ...)
//   POST /_sim/legal           {"legal": {...}} replaces the document; {"legal": null} removes
//                              it, and GET /public/legal then answers an empty "legals"
void registerSupportControl(Simulator& simulator);

}  // namespace nimbara::sim
