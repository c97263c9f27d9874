// The floor of the start-up, memory and idle figures: the smallest Qt Quick program that opens a
// 600 x 720 window with one text. It runs until it is killed; bench_app measures it with the
// same harness as the real program, so the difference between the two is our own cost.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window {\n"
                    "    width: 600; height: 720; visible: true; title: \"Floor\"\n"
                    "    Text { anchors.centerIn: parent; text: \"Hello\"; font.pixelSize: 20 }\n"
                    "}\n");
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return QGuiApplication::exec();
}
