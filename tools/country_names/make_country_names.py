#!/usr/bin/python3
"""Writes the country names screen readers speak, in the program's five languages.

    python3 tools/country_names/make_country_names.py veltrane_i18n/countries

The names come from Debian's iso-codes (ISO 3166-1 and its translations), not from our own
hands: install `iso-codes` and run this again when it brings new names. The output is one file
per language code (en.json, de.json, ...) in the folder given, each mapping an upper-case
alpha-2 code to the common name where the standard gives one ("Bolivia" rather than "Bolivia,
Plurinational State of"). One file per language: a program reads only the language it shows.
"""

import gettext
import json
import os
import sys

LANGUAGES = ["en", "de", "es", "fr", "it"]
ISO_JSON = "/usr/share/iso-codes/json/iso_3166-1.json"
LOCALE_DIR = "/usr/share/locale"


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_country_names.py OUTPUT_FOLDER\n")
        return 2
    with open(ISO_JSON, encoding="utf-8") as f:
        countries = json.load(f)["3166-1"]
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
        path = os.path.join(sys.argv[1], language + ".json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(dict(sorted(names.items())), f, ensure_ascii=False, indent=0)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
