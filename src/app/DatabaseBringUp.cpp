/*
 * Opens the two record databases one after the other and stops at the first that fails, so
 * sessions is not tried without users.
 */
#include "app/DatabaseBringUp.h"

#include "app/CriticalBox.h"
#include "core/Ex.h"
#include "records/Databases.h"

#include <QDir>

int DatabaseBringUp::open(const QString &pathLib)
{
    for (const QString &connection : {Databases::users, Databases::sessions}) {
        // The connection name gives both paths: "users" opens users.db in the library folder with
        // the script :/assets/users.sql.
        const QString file = QDir(pathLib).filePath(connection + QStringLiteral(".db"));
        Databases::Outcome outcome = Databases::NotOpened;
        try {
            outcome = Databases::open(connection, file, QStringLiteral(":/assets/%1.sql").arg(connection));
        } catch (const Ex &ex) {
            CriticalBox::show(ex.brief(), ex.attached());
            return -1;
        }
        if (outcome == Databases::NotOpened) {
            CriticalBox::show(QStringLiteral("Failed to open database."),
                              QStringLiteral("Failed to open(%1)").arg(connection));
            return -1;
        }
        if (outcome == Databases::NoScript)
            return -1;
    }
    return 0;
}
