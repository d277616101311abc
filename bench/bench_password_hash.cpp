// How long one log-in's password check takes at the stored iteration count, against
// the half second an operator would notice: the salted form's check, the legacy
// digest's, and a whole Users::loginUi over a users.db (which also stores a legacy
// row again once).
#include "UsersDb.h"
#include "records/PasswordHash.h"
#include "records/Users.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr double boundMs = 500.0;

// The median of n runs of check, in milliseconds.
template <typename F> double medianMs(int n, F check)
{
    QList<double> times;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!check())
            return -1;
        times << double(clock.nsecsElapsed()) / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(n / 2);
}

void print(const char *what, double ms)
{
    QTextStream(stdout) << QStringLiteral("%1: %2 ms per check (bound %3 ms)%4\n")
                               .arg(QLatin1String(what))
                               .arg(ms, 0, 'f', 2)
                               .arg(boundMs, 0, 'f', 0)
                               .arg(ms >= 0 && ms < boundMs ? QString() : QStringLiteral(" OVER"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString password = QStringLiteral("correct horse");
    const QString salted = PasswordHash::make(password);
    const QString legacy = PasswordHash::legacyDigest(password);
    const double saltedMs = medianMs(21, [&] { return PasswordHash::verify(salted, password); });
    print("pbkdf2-sha256, 210000 iterations", saltedMs);
    print("legacy sha-256 digest", medianMs(21, [&] { return PasswordHash::verify(legacy, password); }));

    UsersDb db;
    Users users;
    users.addUi(QStringLiteral("admin"), password);
    const double loginMs = medianMs(11, [&] { return users.loginUi(QStringLiteral("admin"), password); });
    print("Users::loginUi", loginMs);
    return saltedMs >= 0 && saltedMs < boundMs && loginMs >= 0 && loginMs < boundMs ? 0 : 1;
}
