#pragma once

#include <QString>

namespace veltrane {

// The common name of a country in one of the program's languages, for screen readers: "IS" is
// read as the English word "is", "Iceland" / "Island" / "Islandia" as the country. The names
// are Debian's iso-codes (tools/country_names), compiled in; they are read on the first call.
//
// `code` is an ISO 3166-1 alpha-2 code in either case, `languageCode` one of the catalogue's
// languages ("de"); an unknown language falls back to English, and anything that is not a
// known country code (an "Automatic" entry, a name already) comes back as it was given.
QString countryName(const QString& code, const QString& languageCode);

// A label that names a country by its code, as the screens write them, with the code read as
// the country's name: "IS" -> "Iceland", "IS (current: 10.0.0.1)" -> "Iceland (current: ...)",
// "10.0.0.1 (IS)" -> "10.0.0.1 (Iceland)". Any other text comes back unchanged.
QString withCountryNames(const QString& label, const QString& languageCode);

} // namespace veltrane
