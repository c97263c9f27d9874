// A failed reply's data read as each of the three error records, then shown as the client shows
// and logs them.

#include "fuzz_support.h"
#include "veltrane_shared/service_errors.h"

using namespace veltrane;

namespace {
template <typename E> void exercise(const Json& json) {
    try {
        const E error(json);
        const Json out = error.toJson();
        if (!out.is_object())
            fuzz::broken("an error record's object is not an object");
        (void)compactJson(out);
        (void)error.toString();
        if (error.what() == nullptr)
            fuzz::broken("what() is null");
    } catch (const RecordReadError&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogger();
    if (size < 1)
        return 0;
    const auto json = fuzz::jsonOf(data + 1, size - 1);
    if (!json)
        return 0;
    // The first byte picks the error class the reply was tagged with.
    switch (data[0] % 3) {
    case 0:
        exercise<VeltraneAPIException>(*json);
        break;
    case 1:
        exercise<VeltraneSDKException>(*json);
        break;
    default:
        exercise<VeltraneServiceError>(*json);
        break;
    }
    return 0;
}
