// The incoming side of the transport: bytes as successive pipe reads of any size, decoded from
// UTF-16 and cut into lines. Checks that cutting does not depend on where the reads split the
// text, and that no line keeps a terminator.

#include "fuzz_support.h"
#include "veltrane_runtime/rpc_line_framing.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace veltrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogger();
    FuzzedDataProvider provider(data, size);
    Utf16ChunkDecoder decoder;
    Utf16LineCutter chunked;
    QStringList chunkedLines;
    QString decodedAll;
    while (provider.remaining_bytes() > 0) {
        // Reads are at most 1024 bytes, as the pipe worker asks for.
        const size_t readSize = provider.ConsumeIntegralInRange<size_t>(1, 1024);
        const std::string bytes = provider.ConsumeBytesAsString(readSize);
        const QString text = decoder.decode(bytes.data(), static_cast<qsizetype>(bytes.size()));
        decodedAll += text;
        chunkedLines += chunked.feed(text);
    }

    for (const QString& line : chunkedLines) {
        if (line.contains(u'\n') || line.contains(u'\r'))
            fuzz::broken("a line kept a terminator");
    }
    if (chunked.pending().contains(u'\n'))
        fuzz::broken("the pending text holds a line feed");

    // The same text in one piece gives the same lines. (A CR ending the whole stream is a
    // terminator either way; the cutter only remembers it to swallow a following LF.)
    Utf16LineCutter whole;
    const QStringList wholeLines = whole.feed(decodedAll);
    if (wholeLines != chunkedLines)
        fuzz::broken("lines depend on where the reads split the text");
    if (whole.pending() != chunked.pending())
        fuzz::broken("pending text depends on where the reads split the text");

    // Every decoded code unit is either in a line, a terminator, or pending.
    qsizetype kept = chunked.pending().size();
    for (const QString& line : chunkedLines)
        kept += line.size();
    qsizetype terminators = 0;
    for (const QChar c : decodedAll)
        terminators += (c == u'\n' || c == u'\r') ? 1 : 0;
    if (kept + terminators != decodedAll.size())
        fuzz::broken("the cutter lost or invented text");
    return 0;
}
