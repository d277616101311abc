// Serves the programmer units' REST interface for units 0 to 7 on the loopback address,
// without a window, so the simulated machine has programmers to talk to. Runs until
// SIGINT or SIGTERM, then exits 0.
//   sim-units [--port <port>]      (default 8080, the options' programmer port; 0 picks
//                                   a free one, printed on the first line)
// When the port is already served by another unit simulator, that one is used: this
// copy says so and exits 0. Anything else holding the port ends it with 1.
#include "app/TerminationSignals.h"
#include "device/Nymra.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

constexpr int probeLimitMs = 3000;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

std::optional<quint16> portArgument(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// Whether what holds the port answers the configuration request as a unit simulator does.
bool answersAsUnitSimulator(quint16 port)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v2/json/device/conf").arg(port)));
    request.setTransferTimeout(probeLimitMs);
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    const bool ok = reply->error() == QNetworkReply::NoError && document.isObject() &&
                    document.object().value(QStringLiteral("mode")).isString();
    reply->deleteLater();
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sim-units"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Programmer-unit simulator for units 0 to 7 on 127.0.0.1, without a window."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Port to listen on (default %1; 0 picks a free one).").arg(Nymra::defaultPort),
        QStringLiteral("port"), QString::number(Nymra::defaultPort));
    parser.addOption(portOption);
    parser.process(app);

    const std::optional<quint16> port = portArgument(parser.value(portOption));
    if (!port) {
        err() << "sim-units: the port must be a whole number from 0 to 65535, not \""
              << parser.value(portOption) << "\"\n";
        return 2;
    }

    TerminationSignals stopSignals;
    QObject::connect(&stopSignals, &TerminationSignals::received, &app,
                     [](int) { QCoreApplication::exit(0); });

    Nymra units(*port);
    if (units.serverPort() == 0) {
        if (*port != 0 && answersAsUnitSimulator(*port)) {
            out() << "sim-units: a programmer-unit simulator already answers on 127.0.0.1:" << *port
                  << "; the machine uses that one.\n";
            return 0;
        }
        err() << "sim-units: cannot serve 127.0.0.1:" << *port
              << ", and what holds it does not answer as a programmer-unit simulator.\n";
        return 1;
    }
    out() << "sim-units: programmer units 0 to 7 on 127.0.0.1:" << units.serverPort() << '\n';
    out().flush();
    return app.exec();
}
