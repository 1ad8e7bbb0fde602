// libFuzzer target: the simulator's HTTP request reader fed in pieces, the request
// helpers, the report of a captured request, and control orders. The reader must
// end every input in requests, a wait for more, or an error status it can answer.
#include "simulator/control_order.h"
#include "simulator/http_request_parser.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

using namespace nimbara;
using namespace nimbara::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    const qsizetype piece = 1 + data[0] % 64;
    HttpRequestParser parser;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        parser.append(bytes.mid(at, piece));
        for (;;) {
            SimRequest request;
            int errorStatus = 0;
            const HttpRequestParser::Result result = parser.next(request, errorStatus);
            if (result == HttpRequestParser::Result::needMore) break;
            if (result == HttpRequestParser::Result::error) {
                if (errorStatus != 400 && errorStatus != 413 && errorStatus != 431 && errorStatus != 501) std::abort();
                return 0;
            }
            if (request.body.size() > HttpRequestParser::kMaxBodyBytes) std::abort();
            (void)request.header("Content-Type");
            (void)request.bearerToken();
            for (const auto& [name, value] : request.headers) (void)SimRequest::lossyText(name + value);
            if (const auto order = request.json()) {
                QString method, path, error;
                const auto answer = parseControlOrder(*order, method, path, error);
                if (answer && (answer->response.status < 100 || answer->response.status > 599)) std::abort();
                if (!answer && error.isEmpty()) std::abort();
                if (answer) (void)answer->response.serialize(true);
            }
        }
    }
    return 0;
}
