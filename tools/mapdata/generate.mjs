// Generates the embedded world map document (assets/map/world_map.json).
//
// Input: Natural Earth's public-domain country outlines as packaged by `world-atlas` (TopoJSON,
// 1:110m scale, with Singapore and Hong Kong taken from the 1:50m set because the 110m set has no
// outline for them and networks commonly run nodes there). Output: one JSON document in the form
// the client draws: a header with the natural size and the geographic frame, then one entry per
// country with its lower-case ISO 3166-1 alpha-2 code and its outline as path commands in
// fractions of the map size.
//
// Run by hand (see README.md); the output is committed. The script checks what it wrote and exits
// non-zero when the document breaks one of the rules the client relies on.

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import * as topojson from 'topojson-client';
import isoCountries from 'i18n-iso-countries';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const defaultOutput = path.resolve(here, '../../assets/map/world_map.json');

// The frame. The left edge sits just east of the date line's far side so that the east tip of
// Asia is drawn on the right end of the map instead of being cut off.
const MAP_WIDTH = 1009.0;
const MAP_HEIGHT = 651.0;
const LEFT_LON = -169.68;
const TOP_LAT = 83.68;
const RIGHT_LON = 190.3;
const BOTTOM_LAT = -55.5;
const EXPECTED_COUNTRIES = 176;
const DECIMALS = 5;

// The same formulas, with the same constants, as the client's latLongToPixels, so that a node
// placed by the client lies exactly where the data draws its country.
const rad = (d) => d * 0.017453292519943295;
const mercatorYProject = (lat) => Math.log(Math.tan(0.7853981633974483 + rad(lat) / 2));
const xOf = (lon) => (rad(lon) - rad(LEFT_LON)) / (rad(RIGHT_LON) - rad(LEFT_LON));
const yOf = (lat) =>
    (mercatorYProject(TOP_LAT) - mercatorYProject(lat)) /
    (mercatorYProject(TOP_LAT) - mercatorYProject(BOTTOM_LAT));

function fail(message) {
    console.error(`mapdata: ${message}`);
    process.exit(1);
}

// Rings are lists of [lon, lat]. A ring that has points west of the left edge lives at the
// right end of the map. Most such rings were cut at the date line by Natural Earth and only need
// their western points moved by 360 degrees; a ring that crosses the left edge itself (an island
// in the Bering Sea) moves as a whole, and the part that then lies past the right edge is clipped.
function shiftRing(ring) {
    const west = ring.some(([lon]) => lon < LEFT_LON);
    if (!west) {
        return ring;
    }
    const crossesLeftEdge = ring.some(([lon]) => lon >= LEFT_LON && lon < -90);
    return ring.map(([lon, lat]) => {
        if (lon < LEFT_LON || (crossesLeftEdge && lon < 0)) {
            return [lon + 360, lat];
        }
        return [lon, lat];
    });
}

// Sutherland-Hodgman clipping of a closed ring (in map fractions) against the unit square.
function clipToUnitSquare(points) {
    const edges = [
        { inside: (p) => p[0] >= 0, cut: (a, b) => cutAt(a, b, 0, 0) },
        { inside: (p) => p[0] <= 1, cut: (a, b) => cutAt(a, b, 0, 1) },
        { inside: (p) => p[1] >= 0, cut: (a, b) => cutAt(a, b, 1, 0) },
        { inside: (p) => p[1] <= 1, cut: (a, b) => cutAt(a, b, 1, 1) },
    ];
    let out = points;
    for (const edge of edges) {
        const input = out;
        out = [];
        for (let i = 0; i < input.length; i++) {
            const cur = input[i];
            const prev = input[(i + input.length - 1) % input.length];
            if (edge.inside(cur)) {
                if (!edge.inside(prev)) {
                    out.push(edge.cut(prev, cur));
                }
                out.push(cur);
            } else if (edge.inside(prev)) {
                out.push(edge.cut(prev, cur));
            }
        }
        if (out.length === 0) {
            break;
        }
    }
    return out;
}

function cutAt(a, b, axis, value) {
    const t = (value - a[axis]) / (b[axis] - a[axis]);
    const p = [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];
    p[axis] = value;
    return p;
}

const round = (v) => Number(v.toFixed(DECIMALS));
const fmt = (v) => {
    const r = round(v);
    return Object.is(r, -0) ? '0' : String(r);
};

// One country's geometry (GeoJSON Polygon or MultiPolygon) to path commands: every ring starts
// with a move; all but the last ring end on their starting point (a line back to it), the last
// ring ends with the country's single close.
function commandsOf(geometry) {
    const polygons =
        geometry.type === 'Polygon' ? [geometry.coordinates] : geometry.coordinates;
    const rings = [];
    for (const polygon of polygons) {
        for (const ring of polygon) {
            const shifted = shiftRing(ring);
            let pts = shifted.map(([lon, lat]) => [xOf(lon), yOf(lat)]);
            if (pts.length > 1 && pts[0][0] === pts.at(-1)[0] && pts[0][1] === pts.at(-1)[1]) {
                pts.pop(); // GeoJSON repeats the first point at the end
            }
            pts = clipToUnitSquare(pts).map(([x, y]) => [round(x), round(y)]);
            // Drop points that rounding made equal to their predecessor.
            const unique = pts.filter(
                (p, i) => i === 0 || p[0] !== pts[i - 1][0] || p[1] !== pts[i - 1][1]);
            while (unique.length > 1 && unique[0][0] === unique.at(-1)[0] &&
                   unique[0][1] === unique.at(-1)[1]) {
                unique.pop();
            }
            if (unique.length >= 3) {
                rings.push(unique);
            }
        }
    }
    const commands = [];
    rings.forEach((ring, index) => {
        ring.forEach(([x, y], i) => commands.push(`${i === 0 ? 'm' : 'l'}${fmt(x)},${fmt(y)}`));
        if (index < rings.length - 1) {
            commands.push(`l${fmt(ring[0][0])},${fmt(ring[0][1])}`);
        }
    });
    commands.push('c');
    return commands;
}

function codeOf(geometry) {
    if (geometry.properties.name === 'Kosovo') {
        return 'xk';
    }
    const alpha2 = isoCountries.numericToAlpha2(geometry.id);
    if (!alpha2) {
        fail(`no ISO alpha-2 code for ${geometry.properties.name} (${geometry.id})`);
    }
    return alpha2.toLowerCase();
}

function build() {
    const atlas110 = require('world-atlas/countries-110m.json');
    const atlas50 = require('world-atlas/countries-50m.json');
    const geometries110 = atlas110.objects.countries.geometries;
    const byName = (name) => {
        const g = geometries110.find((x) => x.properties.name === name);
        if (!g) {
            fail(`the 110m set has no ${name}`);
        }
        return g;
    };
    // Territories without a code of their own are drawn as part of the country they belong to.
    const mergedInto = new Map([
        ['Cyprus', byName('N. Cyprus')],
        ['Somalia', byName('Somaliland')],
    ]);
    const dropped = new Set(['Antarctica', 'N. Cyprus', 'Somaliland']);

    const countries = [];
    for (const g of geometries110) {
        if (dropped.has(g.properties.name)) {
            continue;
        }
        const partner = mergedInto.get(g.properties.name);
        const geometry = partner ? topojson.merge(atlas110, [g, partner])
                                 : topojson.feature(atlas110, g).geometry;
        countries.push({ code: codeOf(g), commands: commandsOf(geometry) });
    }
    // Small places missing from the 110m set; drawn last so that they lie over their neighbours.
    for (const id of ['702', '344']) {
        const g = atlas50.objects.countries.geometries.find((x) => x.id === id);
        if (!g) {
            fail(`the 50m set has no country ${id}`);
        }
        countries.push({
            code: codeOf(g), commands: commandsOf(topojson.feature(atlas50, g).geometry) });
    }
    return countries;
}

function check(countries) {
    if (countries.length !== EXPECTED_COUNTRIES) {
        fail(`expected ${EXPECTED_COUNTRIES} countries, made ${countries.length}`);
    }
    const seen = new Set();
    let total = 0;
    for (const { code, commands } of countries) {
        if (!/^[a-z]{2}$/.test(code)) {
            fail(`bad code "${code}"`);
        }
        if (seen.has(code)) {
            fail(`code ${code} occurs twice`);
        }
        seen.add(code);
        if (!commands[0].startsWith('m')) {
            fail(`${code} does not start with a move`);
        }
        if (commands.at(-1) !== 'c' || commands.indexOf('c') !== commands.length - 1) {
            fail(`${code} must end with its only close`);
        }
        for (const command of commands.slice(0, -1)) {
            const m = /^[ml](-?[0-9.e-]+),(-?[0-9.e-]+)$/.exec(command);
            if (!m) {
                fail(`${code}: bad command "${command}"`);
            }
            const [x, y] = [Number(m[1]), Number(m[2])];
            if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) {
                fail(`${code}: ${command} lies outside the map`);
            }
        }
        total += commands.length;
    }
    if (total < 9000 || total > 11000) {
        fail(`expected about 10000 path commands, made ${total}`);
    }
    return total;
}

function serialise(countries) {
    // Written by hand so that w and h keep their fractional part (1009.0), which the client
    // requires, and so that each country sits on a line of its own for readable diffs.
    const header = [
        '"n":"World Map"',
        '"u":"Natural Earth 1:110m country outlines (world-atlas 2.0.2); sg and hk from 1:50m"',
        `"w":${MAP_WIDTH.toFixed(1)}`,
        `"h":${MAP_HEIGHT.toFixed(1)}`,
        `"g":{"a":"${LEFT_LON},${TOP_LAT}","b":"${RIGHT_LON},${BOTTOM_LAT}"}`,
    ].join(',');
    const lines = countries.map(
        ({ code, commands }) => `{"n":"","u":${JSON.stringify(code)},"i":${JSON.stringify(commands)}}`);
    return `{${header},"i":[\n${lines.join(',\n')}\n]}\n`;
}

const output = process.argv[2] ? path.resolve(process.argv[2]) : defaultOutput;
const countries = build();
const total = check(countries);
const text = serialise(countries);
JSON.parse(text); // what we wrote must read back
fs.mkdirSync(path.dirname(output), { recursive: true });
fs.writeFileSync(output, text);
const moves = countries.reduce((n, c) => n + c.commands.filter((s) => s[0] === 'm').length, 0);
console.log(`mapdata: wrote ${output}: ${countries.length} countries, ${total} commands ` +
            `(${moves} moves, ${total - moves - countries.length} lines, ${countries.length} closes)`);
