#include "veltrane_app/components/url_opener.h"
#include "veltrane_client/rpc_client.h"
#include "veltrane_config/config.h"

namespace veltrane {

// The one operation of the service client that goes to the desktop instead of the service; it
// lives with the window, which has the browser at hand (see rpc_client.h).
void RPCClient::userSignup() {
    openUrlInBrowser(Config::CONSOLE_URL + QStringLiteral("/auth/signup"));
}

} // namespace veltrane
