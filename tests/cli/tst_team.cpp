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
// a team database seeded from data files and copied back, a server that
// restarts under a command.

namespace
{

// Every row of every table, in key order, NULL told apart from '' and 0, and
// a whole number from the same number held as text.
QStringList tableRows(const QString &location, const QString &table)
{
    QStringList rows;
    for (const QVariantMap &row :
         Peek(location).rows(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table))) {
        QStringList values;
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (it.key() == "rowid")
                continue;
            const QVariant &v = it.value();
            const bool number = v.typeId() != QMetaType::QString && !v.isNull();
            values << it.key() + '=' +
                          (v.isNull() ? "NULL"
                           : number   ? QString::number(v.toDouble(), 'g', 17)
                                      : '\'' + v.toString() + '\'');
        }
        rows << values.join(' ');
    }
    return rows;
}

const QStringList kTables{"package", "classdef", "weapon", "grenade", "item", "special"};

// A data folder with the sample rows and rows that test an exact copy: NULLs,
// quotes and Latin-1, fractions, duplicate class numbers, a Mod ID.
void fillFolder(const QString &dir)
{
    QVERIFY(createDataFile(QDir(dir).filePath("tarn_dat.mdb"), true));
    QVERIFY(createRefFile(QDir(dir).filePath("tarn_ref.mdb"), true));
    Peek data(QDir(dir).filePath("tarn_dat.mdb")), ref(QDir(dir).filePath("tarn_ref.mdb"));
    data.exec("INSERT INTO package (package_name) VALUES (?)", {"O'Neil's Garçons"});
    data.exec("INSERT INTO classdef (package_name, class_name, class_num, skin_name1, w3, "
              "max_speed, s31) VALUES (?, ?, 5, NULL, NULL, -32768, 1)",
              {"O'Neil's Garçons", "Tab\there"});
    data.exec("INSERT INTO classdef (package_name, class_name, class_num, model_name) "
              "VALUES (?, '', 5, 'second of number 5')",
              {"O'Neil's Garçons"});
    data.exec("DELETE FROM classdef WHERE class_name = 'Scout'"); // a gap in the keys
    ref.exec("INSERT INTO weapon (w_id, w_name, w_damage, w_speed, qz_enabled) "
             "VALUES (40, NULL, 0.125, -3, NULL)");
    writeFile(QDir(dir).filePath("tarn.ini"), "\"Team Mod\"\r\n");
}

} // namespace

class tst_Team : public QObject
{
    Q_OBJECT

private slots:
    // What the user reads is the program's own: Qt's drivers say nothing.
    void init() { QTest::failOnWarning(QRegularExpression(".")); }

    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("parts"); // user, host, port, dbname, options
        QTest::addColumn<QString>("shown");
        auto row = [](const char *name, const char *url, const QStringList &parts,
                      const char *shown) {
            QTest::newRow(name) << url << parts << shown;
        };
        const char *everything = "postgresql://alice@db.example:5433/team?sslmode=require";
        row("everything", everything, {"alice", "db.example", "5433", "team", "sslmode=require"},
            everything);
        row("password left out", "postgres://alice:s3cr%40t@host/db",
            {"alice", "host", "0", "db", ""}, "postgresql://alice@host/db");
        row("password parameters left out",
            "postgresql://h/db?password=s3cret&sslpassword=k3y&application_name=x",
            {"", "h", "0", "db", "sslpassword=k3y&application_name=x"},
            "postgresql://h/db?application_name=x");
        row("socket folder", "postgresql://bob@%2Fvar%2Frun%2Fpostgresql/my%20db",
            {"bob", "/var/run/postgresql", "0", "my db", ""},
            "postgresql://bob@/my%20db?host=/var/run/postgresql");
        row("host and port as parameters", "postgresql:///db?host=/tmp&port=5000",
            {"", "/tmp", "5000", "db", ""}, "postgresql://:5000/db?host=/tmp");
        row("IPv6", "postgresql://[::1]:6543/db", {"", "::1", "6543", "db", ""},
            "postgresql://[::1]:6543/db");
    }

    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, parts);
        QFETCH(QString, shown);
        QVERIFY(isServerUrl(url));
        const Result<ServerUrl> server = parseServerUrl(url);
        QVERIFY2(server, qPrintable(server.message()));
        QStringList options;
        for (const auto &[key, value] : server->options)
            options << key + '=' + value;
        QCOMPARE((QStringList{server->user, server->host, QString::number(server->port),
                              server->dbname, options.join('&')}),
                 parts);
        QCOMPARE(server->shown(), shown);
        QCOMPARE(withoutPassword(url), shown);
        // The address shown reads back as the same server.
        QCOMPARE(parseServerUrl(shown)->shown(), shown);
    }

    void addressRefusals_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        // rest follows "postgresql://u:hunter2@" unless it is a whole address.
        auto row = [](const char *name, const QString &rest, const char *error) {
            const bool whole = rest.contains("://") || rest.contains(' ');
            QTest::newRow(name) << (whole ? rest : "postgresql://u:hunter2@" + rest) << error;
        };
        row("no database", "host", "database name is missing");
        row("port not a number", "host:x/db", "the port is not");
        row("port too large", "host:70000/db", "the port is not");
        row("not a setting", "host/db?a;b=1", "'a;b'");
        row("unclosed IPv6", "[::1/db", "closing ']'");
        row("unknown scheme", "postgres1://u:hunter2@host/db", "scheme 'postgres1://'");
        row("key=value", "host=/tmp dbname=x password = 'hunter2 x'", "key=value");
        row("a '/' in the password", "postgresql://u:hunter2/x@host/db", "the port is not");
        row("escaped names of secrets",
            "postgresql://h/db?pass%77ord=hunter2&sslpassword=hunter2&x", "'x' has no value");
        // A part that does not read as written never reaches the server, where it would
        // mean something else.
        row("NUL", "host/d%00b", "the database name holds a NUL");
        row("not an escape", "host/d%zzb", "the database name holds a '%'");
        row("not UTF-8", "%FFhost/db", "the host is not UTF-8");
        row("in the password", "host/db?password=x%zz", "value of the parameter 'password'");
        row("no value", "/db?host", "the parameter 'host' has no value");
        // A server that is not there: the engine's own words.
        row("nobody listening", "127.0.0.1:1/db", "Connection refused");
    }

    void addressRefusals()
    {
        // Whatever goes wrong, the password is never shown, given either way.
        QFETCH(QString, url);
        QFETCH(QString, error);
        for (const bool environment : {false, true}) {
            CliRun run{};
            QTextStream out(&run.out), err(&run.err);
            qputenv("TARN_DATABASE", environment ? url.toUtf8() : QByteArray());
            run.code =
                cli::run(environment ? QStringList{"list"} : QStringList{"--database", url, "list"},
                         out, err);
            qunsetenv("TARN_DATABASE");
            QVERIFY(run.code != 0);
            QVERIFY2(run.err.contains(error), qPrintable(run.err));
            QVERIFY2(!run.err.contains("hunter2"), qPrintable(run.err));
        }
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
            QVERIFY2(refused.message().contains("exists already"), qPrintable(refused.message()));
            QCOMPARE(Peek(dir.dataPath())
                         .scalar("SELECT count(*) FROM package WHERE lower(package_name) = ?",
                                 {names[0].toLower()})
                         .toInt(),
                     1);
        }
    }

    void seedThenPull()
    {
        if (!onTestServer())
            QSKIP("needs the test server");
        QTemporaryDir original, copy;
        fillFolder(original.path());
        ServerDatabase team;
        QVERIFY(ranAs(runCli(team.url(), {"init", "--from", original.path()}), 0));
        QCOMPARE(runCli(team.url(), {"mod-id"}).out, "Team Mod\n");

        // Class files exported from the team database equal those from the files.
        for (const char *name : {"Sample Config", "O'Neil's Garçons"})
            for (const QString variant : {"", "--plain"}) {
                QStringList args{"export", name};
                if (!variant.isEmpty())
                    args.insert(1, variant);
                // The second refuses a class whose skin is NULL, on both alike.
                const CliRun files = runCli(original.path(), args << original.filePath("a.class"));
                args.last() = original.filePath("b.class");
                const CliRun server = runCli(team.url(), args);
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

        for (const QString &table : kTables) {
            const QString file =
                table == "package" || table == "classdef" ? "tarn_dat.mdb" : "tarn_ref.mdb";
            const QStringList rows = tableRows(QDir(original.path()).filePath(file), table);
            QVERIFY(!rows.isEmpty());
            QCOMPARE(tableRows(team.url(), table), rows);
            QCOMPARE(tableRows(QDir(pulled).filePath(file), table), rows);
        }
        QCOMPARE(readFile(QDir(pulled).filePath("tarn.ini")), QByteArray("\"Team Mod\"\r\n"));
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
        const CliRun seeded = runCli(team.url(), {"init", "--from", folder.path()});
        QCOMPARE(seeded.code, 1);
        QVERIFY2(seeded.err.contains("row 2 of the table classdef"), qPrintable(seeded.err));
        QCOMPARE(Peek(team.url())
                     .scalar("SELECT count(*) FROM information_schema.tables WHERE "
                             "table_schema = current_schema()")
                     .toInt(),
                 0);
        const CliRun list = runCli(team.url(), {"list"});
        QVERIFY2(list.err.contains("holds no TARN tables yet") && list.err.contains("init"),
                 qPrintable(list.err));
    }

    void serverRestarted()
    {
        if (!onTestServer())
            QSKIP("needs the test server");
        // A server of this test's own, since it is stopped midway.
        OwnServer server;
        const QString url = server.startWithSample();
        QVERIFY(!url.isEmpty());
        // A window's state, open across the restart.
        AppState open(url);
        QVERIFY(startUp(open).status);
        QVERIFY(open.data().createPackage("Before"));

        // Stopped the quick way, as a crash or an administrator's restart would.
        QVERIFY(server.run("halt"));
        const QTemporaryDir files;
        const QString file = files.filePath("x.class");
        writeFile(file, "V3 0\r\nx\r\n\r\n[A]\r\nm r b 1\r\n1 2 3 4 5 6 7 0 0 0\r\n1 2 3\r\n"
                        "1 2 3 4 5\r\n6 7 8 9 10 11\r\n");
        const CliRun down = runCli(url, {"import", "While Down", file});
        QCOMPARE(down.code, 1);
        QVERIFY2(down.err.contains("Connection refused") || down.err.contains("No such file"),
                 qPrintable(down.err));
        const QString lost = open.data().createPackage("Lost").message();
        QVERIFY2(lost.contains(open.where()) && lost.contains("The next command connects again"),
                 qPrintable(lost));

        QVERIFY(server.run("resume"));
        // The next command connects again; nothing of the failed ones is there.
        QCOMPARE(open.data().createPackage("After").message(), QString());
        QCOMPARE(runCli(url, {"import", "Imported", file}).code, 0);
        QCOMPARE(runCli(url, {"list"}).out, "After\nBefore\nImported\nSample Config\n");
    }
};

QTEST_GUILESS_MAIN(tst_Team)
#include "tst_team.moc"
