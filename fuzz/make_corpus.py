#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the unit tests' fixtures.

Run by hand when a fixture worth seeding from changes: python3 fuzz/make_corpus.py
The seeds are committed; libFuzzer adds what it finds to a copy in the build folder.
"""
import hashlib
import json
import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

PROCEDURES = [
    "get_service_info", "get_nodes_list", "get_nodes_country", "get_connection_settings",
    "do_set_connection_settings", "get_sdk_config", "do_set_sdk_config", "get_all_routes",
    "get_route", "do_route_start", "do_route_stop", "get_log", "do_restart_service",
    "get_latest_version", "do_platform_user_login", "do_platform_user_response_mfa",
    "do_platform_user_logout", "do_platform_user_sso_login", "do_platform_user_sso_get_token",
    "get_platform_user_info", "get_platform_latest_version", "get_user_services_accesses",
    "do_platform_user_signup",
]
# Order of the record switch in fuzz_records.cpp.
RECORDS = [
    "VeltraneNode", "VeltraneNodeConstraint", "VeltraneRouteConstraint", "VeltraneRoute",
    "UserRouteEventArgs", "SDKConfig", "VeltraneSDKConnSettings", "PlatformSigninResponse",
    "SSOSession", "SSOGetTokenResponse", "VeltraneURI", "VeltraneTenantAccess", "VeltraneUser",
    "VeltraneVersion",
]


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def load(path):
    return json.loads((ROOT / path).read_text(encoding="utf-8"))


def write(target, seeds):
    folder = CORPUS / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for seed in seeds:
        (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


def resolve(value, bases):
    """Replaces "$name" texts with the fixture's shared object of that name."""
    if isinstance(value, str) and value.startswith("$") and value[1:] in bases:
        return bases[value[1:]]
    if isinstance(value, list):
        return [resolve(v, bases) for v in value]
    if isinstance(value, dict):
        return {k: resolve(v, bases) for k, v in value.items()}
    return value


def merged(base, patch):
    out = dict(base)
    for key, value in patch.items():
        if isinstance(value, dict) and isinstance(out.get(key), dict):
            out[key] = merged(out[key], value)
        else:
            out[key] = value
    return out


def main():
    envelopes = load("tests/veltrane_shared/data/envelopes.json")
    lines = [e["line"] for e in envelopes if "line" in e]
    write("fuzz_envelope", [line.encode() for line in lines])

    # Whole UTF-16 lines, then lines cut at an odd byte and joined by bare CRs and LFs.
    stream = "".join(line + "\r\n" for line in lines[:4]).encode("utf-16-le")
    write("fuzz_line_cutter", [
        stream,
        ("a\rb\nc\r\nd\r").encode("utf-16-le") + b"\x00",
        "é𝄞\r\n".encode("utf-16-le")[:-3],
    ])

    responses = load("tests/veltrane_shared/data/responses.json")
    bases = {k: v for k, v in responses.items() if k not in ("replies", "failures")}
    seeds = []
    for reply in responses["replies"] + responses.get("failures", []):
        if "procedure" in reply and "data" in reply:
            index = PROCEDURES.index(reply["procedure"])
            seeds.append(bytes([index]) + compact(resolve(reply["data"], bases)))
    write("fuzz_procedures", seeds)

    errors = [
        (0, {"platform_code": "ERR_NETWORK"}), (0, {"code": "ERR_MFA_INVALID", "message": ""}),
        (0, {"platform_code": None, "code": "ERR_AUTH_REQUIRED"}), (0, {"platform_code": 13}),
        (1, {"code": 1031}), (1, {"code": 1031, "message": "x"}), (1, {"code": 2020.0}),
        (1, {"code": "1031"}), (2, {}), (2, {"error": "boom", "stack": "at main"}),
        (2, {"error": 1}),
    ]
    write("fuzz_service_errors", [bytes([kind]) + compact(data) for kind, data in errors])

    failures = load("tests/veltrane_models/data/read_failures.json")
    record_bases = failures["bases"]
    base_record = {"node": "VeltraneNode", "route": "VeltraneRoute", "event": "UserRouteEventArgs",
                   "access": "VeltraneTenantAccess", "user": "VeltraneUser",
                   "version": "VeltraneVersion", "sdkConfig": "SDKConfig",
                   "ssoSession": "SSOSession", "signin": "PlatformSigninResponse",
                   "ssoToken": "SSOGetTokenResponse", "constraint": "VeltraneRouteConstraint"}
    seeds = [bytes([RECORDS.index(base_record[k])]) + compact(v) for k, v in record_bases.items()]
    for case in failures["cases"]:
        if case.get("record") not in RECORDS:
            continue
        if "input" in case:
            data = case["input"]
        elif "base" in case:
            data = merged(record_bases[case["base"]], case.get("merge", {}))
        else:
            continue
        seeds.append(bytes([RECORDS.index(case["record"])]) + compact(data))
    seeds.append(bytes([RECORDS.index("VeltraneNode")]) +
                 compact(load("tests/veltrane_models/data/node.json")))
    for uri in load("tests/veltrane_models/data/tenant_uris.json"):
        access = merged(record_bases["access"], {k: v for k, v in uri.items()
                                                 if k not in ("name", "uri")})
        if "localURIs" not in uri:
            access.pop("localURIs", None)
        seeds.append(bytes([RECORDS.index("VeltraneTenantAccess")]) + compact(access))
        seeds.append(bytes([RECORDS.index("VeltraneURI")]) + compact(access))
    write("fuzz_records", seeds)

    write("fuzz_locale_tag", [t.encode() for t in [
        "de", "de-CH", "de_Latn_DE", "pt-BR", "fr_FR", "iw_IL", "es_MX", "it", "en-US",
        "zh_Hant_TW", "sr-Latn-RS", "es-419", "de-DE-AT", "De", "de\n", "C", "|DE|", "de||CH"]])

    world = load("assets/map/world_map.json")
    small = {k: world[k] for k in ("n", "u", "w", "h", "g")}
    small["i"] = world["i"][:2]
    commands = world["i"][0]["i"][:40] + ["c"]
    # Python writes the sizes back as 1009.0, keeping the fraction the reader insists on.
    write("fuzz_map_document", [compact(small),
                                b'{"w":1009.0,"h":651.0,"g":{"a":"-169.68,83.68","b":"190.3,-55.5"},"i":[]}'])
    write("fuzz_map_path", ["\n".join(commands).encode(), b"m0.5,0.5\nl1e308,1e308\nc\nlNaN,inf",
                            b"-169.68,83.68\n190.3,-55.5"])


if __name__ == "__main__":
    main()
