// A successful reply's data read as the response record of any procedure, then written back out
// and shown as the log shows it.

#include "fuzz_support.h"
#include "veltrane_shared/rpc_procedures.h"

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogger();
    if (size < 1)
        return 0;
    // The first byte picks the procedure, the rest is the reply's data.
    const auto procedure = static_cast<RPCProcedureName>(data[0] % enumCount<RPCProcedureName>());
    const auto json = fuzz::jsonOf(data + 1, size - 1);
    if (!json)
        return 0;
    try {
        const auto response = parseRPCResponse(procedure, *json);
        if (!response)
            fuzz::broken("parseRPCResponse gave nothing");
        const Json out = response->toJson();
        if (!out.is_object())
            fuzz::broken("a response record's object is not an object");
        (void)compactJson(out);
        (void)response->toString();
    } catch (const RecordReadError&) {
    } catch (const GeneralError&) {
    }
    try {
        (void)listDynamicToListString(*json);
    } catch (const RecordReadError&) {
    }
    return 0;
}
