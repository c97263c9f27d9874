// One incoming line read as an envelope, then handled the way the client logs and keeps it:
// the reply's data masked for the log and written back out.

#include "fuzz_support.h"
#include "veltrane_shared/rpc_common.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogger();
    const QString line = fuzz::textOf(data, size);
    // What the client writes to its log for every line that arrives.
    (void)maskJsonSecrets(line, {"value"});
    try {
        const RPCResponseWrapper response = RPCResponseWrapper::deserialize(line);
        if (response.type != RPCContentType::procedure && response.type != RPCContentType::event)
            fuzz::broken("an envelope type outside the enumeration");
        const QString dataLine = compactJson(response.data);
        if (dataLine.contains(u'\n'))
            fuzz::broken("compact JSON holds a raw line break");
        (void)textForm(response.data);
        // A read envelope reads again from its own JSON.
        Json again = Json::object();
        again["reqId"] = response.reqId.toStdString();
        again["type"] = name(response.type).toStdString();
        again["data"] = response.data;
        if (response.errorClass)
            again["errorClass"] = name(*response.errorClass).toStdString();
        const RPCResponseWrapper reread = RPCResponseWrapper::fromJson(again);
        if (reread.reqId != response.reqId || reread.data != response.data ||
            reread.errorClass != response.errorClass)
            fuzz::broken("an envelope does not read back the same");
    } catch (const RecordReadError&) {
    }
    return 0;
}
