// Language tags from the operating system or the stored preference, matched against the
// supported languages.

#include "fuzz_support.h"
#include "veltrane_i18n/locale_settings.h"

#include <QLocale>
#include <algorithm>

using namespace veltrane;

namespace {
bool supported(AppLocale locale) {
    const auto all = AppLocaleUtils::instance().locales();
    return std::find(all.begin(), all.end(), locale) != all.end();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogger();
    const AppLocaleUtils& utils = AppLocaleUtils::instance();
    const QString tag = fuzz::textOf(data, size);

    if (const auto parts = AppLocaleUtils::parseTag(tag)) {
        if (parts->language.isEmpty())
            fuzz::broken("a tag read without a language");
        // The parts, joined again, read as the same parts.
        QString joined = parts->language;
        if (!parts->script.isEmpty())
            joined += u'-' + parts->script;
        if (!parts->country.isEmpty())
            joined += u'-' + parts->country;
        if (AppLocaleUtils::parseTag(joined) != parts)
            fuzz::broken("a tag's parts do not read back the same");
    }
    if (!supported(utils.matchTag(tag)))
        fuzz::broken("matchTag gave an unsupported language");

    // Parts as Qt reports them for whatever locale the text names.
    if (!supported(utils.match(AppLocaleUtils::partsOf(QLocale(tag)))))
        fuzz::broken("match gave an unsupported language for Qt's parts");

    // Parts of any form, split at '|': match must still pick a supported language.
    const QStringList pieces = tag.split(u'|');
    const LocaleParts raw{pieces.value(0), pieces.value(1), pieces.value(2)};
    if (!supported(utils.match(raw)))
        fuzz::broken("match gave an unsupported language for raw parts");
    return 0;
}
