import QtQuick
import Veltrane.I18n

Column {
    width: 400
    height: 300

    Text { objectName: "cancel"; text: Tr.t.common.cancel }
    Text { objectName: "version"; text: Tr.t.common.version_version({version: "1.0"}) }
    Text { objectName: "nested"; text: Tr.t.invisible_access.advanced.select_master_node_your_data_exits_from_this_node }
    Text { objectName: "keyword"; text: Tr.t.common.delete }
    Text { objectName: "byKey"; text: Tr.t.byKey("error.error_message", {message: "x"}) }
    Text { objectName: "qtOwn"; text: qsTranslate("QPlatformTheme", "Cancel") }
    Text { objectName: "language"; text: Tr.languageCode + " " + Tr.languages[Tr.languages.length - 1].name }

    // The value at a dotted key, walked member by member as screens do; "function" for a
    // parameterised text.
    function readKey(key) {
        let node = Tr.t
        for (const part of key.split("."))
            node = node[part]
        return typeof node === "function" ? "function" : node
    }

    function callWith(values) {
        try {
            return Tr.t.common.version_version(values)
        } catch (e) {
            return "error: " + e.message
        }
    }

    function lookup(key) {
        try {
            const value = Tr.t.byKey(key)
            return value === undefined ? "undefined" : value
        } catch (e) {
            return "error: " + e.message
        }
    }
}
