#pragma once

// Shared pieces of the fuzz targets: a quiet logger, and JSON read the way the client reads it.

#include "veltrane_log/logger.h"
#include "veltrane_models/base_model.h"

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace veltrane::fuzz {

// Records log what they cannot read; writing millions of such lines to the terminal would make
// the console, not our code, the thing measured.
inline void quietLogger() {
    static const bool done = [] {
        Logger::instance().setConsole(false);
        // Qt's own warnings (a path point that is not a number, say) are expected here.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)done;
}

// The input as a UTF-8 text, the way a line decoded from the pipe reaches the JSON reader.
inline QString textOf(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input parsed as one JSON document, or nothing when it is not JSON. The parser's own
// exceptions are not the subject here; the records built from the document are.
inline std::optional<Json> jsonOf(const uint8_t* data, size_t size) {
    Json json = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

// Fails the run loudly: libFuzzer keeps the input that broke an expectation.
[[noreturn]] inline void broken(const char* what) {
    fprintf(stderr, "fuzz expectation broken: %s\n", what);
    abort();
}

} // namespace veltrane::fuzz
