// The client's entry.
#include "Base_Thread.h"
#include "Logger_Unt.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QorTessaro"));

    QCommandLineParser parser;
    QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Save a picture of the window and exit."),
                            QStringLiteral("file"));
    parser.addOption(shot);
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("QorTessaro"));
    window.setFixedSize(903, 600);
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("QorTessaro"), &window);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    window.show();

    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        QTimer::singleShot(500, &window, [&window, file] {
            window.grab().save(file);
            QApplication::quit();
        });
    }
    const int rc = app.exec();
    TBaseThread::ShutdownAll();
    LoggerUnt::Finalize();
    return rc;
}
