// The symbol the host resolves after loading libnimbara-app.so.
#include "app/root/view/app_main.h"

#include "platform/toolkit/engine.h"

extern "C" Q_DECL_EXPORT void nimbara_app_main(nimbara::Engine* engine) {
    // Runs on the event loop; the task lives on by itself until the root view is shown.
    nimbara::appMain(*engine);
}
