#!/usr/bin/python3
"""Writes the country names screen readers speak, in the program's five languages.

    python3 tools/country_names/make_country_names.py > veltrane_i18n/countries/country_names.json

The names come from Debian's iso-codes (ISO 3166-1 and its translations), not from our own
hands: install `iso-codes` and run this again when it brings new names. The output is one
object per language code, each mapping an upper-case alpha-2 code to the common name where the
standard gives one ("Bolivia" rather than "Bolivia, Plurinational State of").
"""

import gettext
import json
import sys

LANGUAGES = ["en", "de", "es", "fr", "it"]
ISO_JSON = "/usr/share/iso-codes/json/iso_3166-1.json"
LOCALE_DIR = "/usr/share/locale"


def main():
    with open(ISO_JSON, encoding="utf-8") as f:
        countries = json.load(f)["3166-1"]
    out = {}
    for language in LANGUAGES:
        if language == "en":
            translate = lambda text: text
        else:
            catalogue = gettext.translation("iso_3166-1", LOCALE_DIR, languages=[language])
            translate = catalogue.gettext
        names = {}
        for country in countries:
            english = country.get("common_name") or country["name"]
            name = translate(english)
            # A catalogue without the common name may still have the official one.
            if name == english and "common_name" in country and language != "en":
                official = translate(country["name"])
                if official != country["name"]:
                    name = official
            names[country["alpha_2"].upper()] = name
        out[language] = dict(sorted(names.items()))
    json.dump(out, sys.stdout, ensure_ascii=False, indent=0, sort_keys=False)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
