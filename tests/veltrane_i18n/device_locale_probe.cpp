// Prints the language that the system locale of this process selects ("AppLocale.fr"), so that
// tests can start it under different locale settings.

#include "veltrane_i18n/locale_settings.h"

#include <cstdio>

int main() {
    const QString answer =
        veltrane::appLocaleToString(veltrane::AppLocaleUtils::instance().findDeviceLocale());
    std::printf("%s\n", answer.toUtf8().constData());
    return 0;
}
