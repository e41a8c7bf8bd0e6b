// SPDX-License-Identifier: GPL-3.0-or-later
#include "clirun.h"
#include "core/startup.h"
#include "store/initfiles.h"
#include "store/serverurl.h"
#include "testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <barrier>

using namespace tarn;
using namespace tarn::test;

// Working as a team: server addresses, names created at once by two clients,
// a team database seeded from data files and copied back.

namespace
{

// Every row of a table, in key order, NULL told apart from '' and 0, and a
// whole number from the same number held as text.
QStringList tableRows(const QString &location, const QString &table)
{
    QStringList rows;
    for (const QVariantMap &row :
         Peek(location).rows("SELECT * FROM " + table + " ORDER BY rowid")) {
        QStringList values;
        for (auto [key, v] : row.asKeyValueRange())
            if (key != "rowid")
                values << key + '=' +
                              (v.isNull() ? "NULL"
                               : v.typeId() != QMetaType::QString
                                   ? QString::number(v.toDouble(), 'g', 17)
                                   : '\'' + v.toString() + '\'');
        rows << values.join(' ');
    }
    return rows;
}

// A data folder with the sample rows and rows that test an exact copy: NULLs,
// quotes and Latin-1, fractions, duplicate class numbers, a Mod ID.
void fillFolder(const QString &dir)
{
    QVERIFY(createDataFile(QDir(dir).filePath("tarn_dat.mdb"), true));
    QVERIFY(createRefFile(QDir(dir).filePath("tarn_ref.mdb"), true));
    Peek data(QDir(dir).filePath("tarn_dat.mdb")), ref(QDir(dir).filePath("tarn_ref.mdb"));
    const QString name = "O'Neil's Garçons";
    data.exec("INSERT INTO package (package_name) VALUES (?)", {name});
    data.exec("INSERT INTO classdef (package_name, class_name, class_num, skin_name1, w3, "
              "max_speed, s31) VALUES (?, 'Tab\there', 5, NULL, NULL, -32768, 1)",
              {name});
    data.exec("INSERT INTO classdef (package_name, class_name, class_num, model_name) "
              "VALUES (?, '', 5, 'second of number 5')",
              {name});
    data.exec("DELETE FROM classdef WHERE class_name = 'Scout'"); // a gap in the keys
    ref.exec("INSERT INTO weapon (w_id, w_name, w_damage, w_speed, qz_enabled) "
             "VALUES (40, NULL, 0.125, -3, NULL)");
    writeFile(QDir(dir).filePath("tarn.ini"), "\"Team Mod\"\r\n");
}

// An address read into its parts (user|host|port|dbname|options) and shown
// without its password, or refused (no parts) with a message.
struct Address {
    const char *name;
    QString url, parts, shown;
};

} // namespace

class tst_Team : public QObject
{
    Q_OBJECT

private slots:
    // What the user reads is the program's own: Qt's drivers say nothing.
    void init() { QTest::failOnWarning(QRegularExpression(".")); }

    void addresses_data()
    {
        const char *all = "postgresql://alice@db.example:5433/team?sslmode=require";
        addRows<Address>({
            {"everything", all, "alice|db.example|5433|team|sslmode=require", all},
            {"password left out", "postgres://alice:s3cr%40t@host/db", "alice|host|0|db|",
             "postgresql://alice@host/db"},
            {"password parameters left out",
             "postgresql://h/db?password=s3cret&sslpassword=k3y&application_name=x",
             "|h|0|db|sslpassword=k3y&application_name=x", "postgresql://h/db?application_name=x"},
            {"socket folder", "postgresql://bob@%2Fvar%2Frun%2Fpostgresql/my%20db",
             "bob|/var/run/postgresql|0|my db|",
             "postgresql://bob@/my%20db?host=/var/run/postgresql"},
            {"host and port as parameters", "postgresql:///db?host=/tmp&port=5000",
             "|/tmp|5000|db|", "postgresql://:5000/db?host=/tmp"},
            {"IPv6", "postgresql://[::1]:6543/db", "|::1|6543|db|", "postgresql://[::1]:6543/db"},
            // Refused: the url follows "postgresql://u:hunter2@" unless a whole address.
            {"no database", "host", {}, "database name is missing"},
            {"port not a number", "host:x/db", {}, "the port is not"},
            {"port too large", "host:70000/db", {}, "the port is not"},
            {"not a setting", "host/db?a;b=1", {}, "'a;b'"},
            {"unclosed IPv6", "[::1/db", {}, "closing ']'"},
            {"unknown scheme", "postgres1://u:hunter2@host/db", {}, "scheme 'postgres1://'"},
            {"key=value", "host=/tmp dbname=x password = 'hunter2 x'", {}, "key=value"},
            {"a '/' in the password", "postgresql://u:hunter2/x@host/db", {}, "the port is not"},
            {"escaped names of secrets",
             "postgresql://h/db?pass%77ord=hunter2&sslpassword=hunter2&x",
             {},
             "'x' has no value"},
            // A part that does not read as written never reaches the server, where it
            // would mean something else.
            {"NUL", "host/d%00b", {}, "the database name holds a NUL"},
            {"not an escape", "host/d%zzb", {}, "the database name holds a '%'"},
            {"not UTF-8", "%FFhost/db", {}, "the host is not UTF-8"},
            {"in the password", "host/db?password=x%zz", {}, "value of the parameter 'password'"},
            {"no value", "/db?host", {}, "the parameter 'host' has no value"},
            {"nobody listening", "127.0.0.1:1/db", {}, "Connection refused"}, // the engine's words
        });
    }

    void addresses()
    {
        QFETCH(Address, row);
        if (row.parts.isNull()) { // whatever goes wrong, the password is never shown
            const bool whole = row.url.contains("://") || row.url.contains(' ');
            const QString url = whole ? row.url : "postgresql://u:hunter2@" + row.url;
            for (const bool environment : {false, true}) {
                QString out, err;
                QTextStream outStream(&out), errStream(&err);
                qputenv("TARN_DATABASE", environment ? url.toUtf8() : QByteArray());
                const QStringList args =
                    QStringList{"--database", url, "list"}.mid(environment ? 2 : 0);
                const int code = cli::run(args, outStream, errStream);
                qunsetenv("TARN_DATABASE");
                QVERIFY(code != 0);
                QVERIFY2(err.contains(row.shown) && !err.contains("hunter2"), qPrintable(err));
            }
            return;
        }
        QVERIFY(isServerUrl(row.url));
        const Result<ServerUrl> server = parseServerUrl(row.url);
        QVERIFY2(server, qPrintable(server.message()));
        QStringList options;
        for (const auto &[key, value] : server->options)
            options << key + '=' + value;
        QCOMPARE((QStringList{server->user, server->host, QString::number(server->port),
                              server->dbname, options.join('&')}
                      .join('|')),
                 row.parts);
        QCOMPARE(server->shown(), row.shown);
        QCOMPARE(withoutPassword(row.url), row.shown);
        QCOMPARE(parseServerUrl(row.shown)->shown(), row.shown); // reads back as the same
    }

    void namesDifferingInCase()
    {
        // Two clients create names that differ only in case at the same moment:
        // exactly one succeeds, on either engine, and the other is told why.
        DataDir dir;
        for (int round = 0; round < 8; ++round) {
            const QStringList names{QStringLiteral("Alpha%1").arg(round),
                                    QStringLiteral("aLPHA%1").arg(round)};
            std::barrier start(2);
            Status results[2] = {Status::success(), Status::success()};
            auto client = [&](int i) {
                AppState state(dir.location());
                const StartupResult started = startUp(state);
                start.arrive_and_wait();
                results[i] = started.status ? state.data().createPackage(names[i]) : started.status;
            };
            // QThreads, whose connections may watch their sockets.
            std::unique_ptr<QThread> first(QThread::create(client, 0)),
                second(QThread::create(client, 1));
            first->start();
            second->start();
            QVERIFY(first->wait(60000) && second->wait(60000));
            QCOMPARE(int(bool(results[0])) + int(bool(results[1])), 1);
            const Status &refused = results[0] ? results[1] : results[0];
            QCOMPARE(refused.fault(), Fault::Exists);
            QCOMPARE(Peek(dir.dataPath())
                         .count("package WHERE lower(package_name) = 'alpha" +
                                QString::number(round) + "'"),
                     1);
        }
    }

    void seedThenPull()
    {
        if (!onTestServer())
            QSKIP("needs the test server");
        QTemporaryDir original, copy;
        fillFolder(original.path());
        // A history to carry: a deleted configuration, and a reference row's
        // change, which a file of its own keeps.
        QCOMPARE(runCli(original.path(), {"copy", "Sample Config", "Gone"}).code, 0);
        QCOMPARE(runCli(original.path(), {"delete", "Gone"}).code, 0);
        Peek(QDir(original.path()).filePath("tarn_ref.mdb"))
            .exec("INSERT INTO history (who, program, kind, table_name, row_key, field, "
                  "old_value, new_value) VALUES ('carol', 'tarn', 0, 'weapon', 40, 'w_speed', "
                  "'i-3', 'r0.5')");
        // Ids apart, as the reference file's records take new ones on a server.
        const auto records = [](const QString &location) {
            QStringList lines = runCli(location, {"history"}).out.split('\n');
            lines.replaceInStrings(QRegularExpression("^#[0-9]+"), "");
            lines.sort();
            return lines;
        };
        ServerDatabase team;
        QVERIFY(ranAs(runCli(team.url(), {"init", "--from", original.path()}), 0));
        QCOMPARE(records(team.url()), records(original.path()));
        QCOMPARE(records(team.url()).size(), 4); // and the empty last line
        QCOMPARE(runCli(team.url(), {"mod-id"}).out, "Team Mod\n");

        // Class files exported from the team database equal those from the files;
        // the second configuration's NULL skin is refused by both alike.
        for (const char *name : {"Sample Config", "O'Neil's Garçons"})
            for (const QStringList &args :
                 {QStringList{"export", name}, {"export", "--plain", name}}) {
                const CliRun files =
                    runCli(original.path(), args + QStringList{original.filePath("a.class")});
                const CliRun server =
                    runCli(team.url(), args + QStringList{original.filePath("b.class")});
                QCOMPARE(server.code, files.code);
                QCOMPARE(server.err.section('\n', 1), files.err.section('\n', 1));
                QCOMPARE(readFile(original.filePath("b.class")),
                         readFile(original.filePath("a.class")));
            }

        // A second init, and a pull over existing files, change nothing.
        QVERIFY(
            ranAs(runCli(team.url(), {"init", "--sample"}), 1, "the table package exists already"));
        const QString pulled = copy.filePath("local");
        // A journal left by a crash would be played into the new file.
        const QString journal = QDir(pulled).filePath("tarn_ref.mdb-journal");
        QVERIFY(QDir().mkpath(pulled));
        writeFile(journal, "old");
        QVERIFY(ranAs(runCli(team.url(), {"pull", pulled}), 1, journal + " is left"));
        QVERIFY(QFile::remove(journal) && QDir(pulled).isEmpty());
        QVERIFY(ranAs(runCli(team.url(), {"pull", pulled}), 0));
        QVERIFY(ranAs(runCli(team.url(), {"pull", pulled}), 1, "exists already"));

        for (const QString table :
             {"package", "classdef", "weapon", "grenade", "item", "special"}) {
            const QString file =
                table == "package" || table == "classdef" ? "tarn_dat.mdb" : "tarn_ref.mdb";
            const QStringList rows = tableRows(QDir(original.path()).filePath(file), table);
            QVERIFY(!rows.isEmpty());
            QCOMPARE(tableRows(team.url(), table), rows);
            QCOMPARE(tableRows(QDir(pulled).filePath(file), table), rows);
        }
        QCOMPARE(readFile(QDir(pulled).filePath("tarn.ini")), QByteArray("\"Team Mod\"\r\n"));
        QCOMPARE(records(pulled), records(team.url()));
        QCOMPARE(runCli(pulled, {"deleted"}).out, runCli(team.url(), {"deleted"}).out);
        QCOMPARE(runCli(pulled, {"restore", "--as-of", "1", "Gone"}).code, 0);
        QCOMPARE(runCli(pulled, {"export", "Gone", original.filePath("c.class")}).code, 0);
        // Both copies go on working: new rows take keys after the copied ones.
        QCOMPARE(runCli(team.url(), {"copy", "Sample Config", "Next"}).code, 0);
        QCOMPARE(runCli(pulled, {"copy", "Sample Config", "Next"}).code, 0);
        QCOMPARE(tableRows(team.url(), "classdef"),
                 tableRows(QDir(pulled).filePath("tarn_dat.mdb"), "classdef"));
    }

    void seedAllOrNothing()
    {
        if (!onTestServer())
            QSKIP("needs the test server");
        // A value the server's 16-bit column refuses, in the last table copied
        // from the data file: the message names it, and no table is left.
        QTemporaryDir folder;
        fillFolder(folder.path());
        Peek(folder.filePath("tarn_dat.mdb"))
            .exec("UPDATE classdef SET w2 = 40000 WHERE class_num = 5");
        ServerDatabase team;
        QVERIFY(ranAs(runCli(team.url(), {"init", "--from", folder.path()}), 1,
                      "row 2 of the table classdef"));
        QCOMPARE(Peek(team.url())
                     .count("information_schema.tables WHERE table_schema = "
                            "current_schema()"),
                 0);
        const CliRun list = runCli(team.url(), {"list"});
        QVERIFY2(list.err.contains("holds no TARN tables yet") && list.err.contains("init"),
                 qPrintable(list.err));
    }
};

QTEST_GUILESS_MAIN(tst_Team)
#include "tst_team.moc"
