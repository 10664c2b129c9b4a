#pragma once

#include "engine.h"

namespace database {

// A "server" of the embedded engine: a data folder holding a catalogue (master.db,
// table SysDatabases: Name, FileName) and the database files it names.
class Catalog {
public:
    explicit Catalog(QString folder);

    // $HALLQUEUE_DATA_DIR, else ~/.local/share/hallqueue.
    static QString defaultFolder();
    // "(local)", "." and an empty name mean this machine's default folder.
    static QString folderForServer(const QString &server);
    // Paths typed on other systems (d:\Queue\Data\x.mdf) use "/" here.
    static QString normalisePath(const QString &path);

    QString folder() const { return m_folder; }
    QString defaultFileFor(const QString &database) const;
    // A path relative to the data folder made whole; an absolute one as it is.
    QString absolute(const QString &file) const;

    // The catalogue connection ("master"), created with its folder when missing; it
    // serves CREATE DATABASE, RESTORE DATABASE and sp_attach_db.
    std::unique_ptr<Engine> openMaster(QString *error, const OpenOptions &options = {});
    // The data file registered for a database; empty when there is none.
    static QString fileOf(Engine &master, const QString &database, QString *error);
    static Result registerDatabase(Engine &master, const QString &database, const QString &file);

private:
    Result handle(Engine &master, const CatalogCommand &cmd, const RoutineCall *attach) const;
    Result create(Engine &master, const CatalogCommand &cmd) const;
    Result restore(Engine &master, const CatalogCommand &cmd) const;
    Result attach(Engine &master, const RoutineCall &call) const;

    QString m_folder;
};

} // namespace database
