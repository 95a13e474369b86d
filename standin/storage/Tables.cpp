#include "Tables.h"

#include "ColumnTypes.h"
#include "Text.h"

namespace standin::storage {

namespace {

ColumnDef col(const char* name, SqlType type, int length = 0, bool nullable = true) {
    ColumnDef c;
    c.column.name = name;
    c.column.type = defaultTypeInfo(type);
    if (length != 0) c.column.type.length = length;
    c.column.nullable = nullable;
    return c;
}

constexpr int kSysname = 128;

TableDef makeSysobjects() {
    TableDef t;
    t.name = "sysobjects";
    t.system = true;
    t.objectId = -1;
    t.columns = {
        col("name", SqlType::NVarChar, kSysname, false), col("id", SqlType::Int, 0, false),
        col("xtype", SqlType::Char, 2, false), col("uid", SqlType::SmallInt), col("info", SqlType::SmallInt),
        col("status", SqlType::Int), col("base_schema_ver", SqlType::Int), col("replinfo", SqlType::Int),
        col("parent_obj", SqlType::Int, 0, false), col("crdate", SqlType::DateTime, 0, false),
        col("ftcatid", SqlType::SmallInt), col("schema_ver", SqlType::Int), col("stats_schema_ver", SqlType::Int),
        col("type", SqlType::Char, 2), col("userstat", SqlType::SmallInt), col("sysstat", SqlType::SmallInt),
        col("indexdel", SqlType::SmallInt), col("refdate", SqlType::DateTime, 0, false),
        col("version", SqlType::Int), col("deltrig", SqlType::Int), col("instrig", SqlType::Int),
        col("updtrig", SqlType::Int), col("seltrig", SqlType::Int), col("category", SqlType::Int),
        col("cache", SqlType::SmallInt),
    };
    return t;
}

TableDef makeSyscolumns() {
    TableDef t;
    t.name = "syscolumns";
    t.system = true;
    t.objectId = -2;
    t.columns = {
        col("name", SqlType::NVarChar, kSysname), col("id", SqlType::Int, 0, false),
        col("xtype", SqlType::TinyInt, 0, false), col("typestat", SqlType::TinyInt),
        col("xusertype", SqlType::SmallInt), col("length", SqlType::SmallInt, 0, false),
        col("xprec", SqlType::TinyInt, 0, false), col("xscale", SqlType::TinyInt, 0, false),
        col("colid", SqlType::SmallInt), col("xoffset", SqlType::SmallInt), col("bitpos", SqlType::TinyInt),
        col("reserved", SqlType::TinyInt), col("colstat", SqlType::SmallInt), col("cdefault", SqlType::Int, 0, false),
        col("domain", SqlType::Int, 0, false), col("number", SqlType::SmallInt), col("colorder", SqlType::SmallInt),
        col("autoval", SqlType::VarBinary, 8000), col("offset", SqlType::SmallInt), col("collationid", SqlType::Int),
        col("language", SqlType::Int), col("status", SqlType::TinyInt), col("type", SqlType::TinyInt, 0, false),
        col("usertype", SqlType::SmallInt), col("printfmt", SqlType::VarChar, 255), col("prec", SqlType::SmallInt),
        col("scale", SqlType::Int), col("iscomputed", SqlType::Int), col("isoutparam", SqlType::Int),
        col("isnullable", SqlType::Int), col("collation", SqlType::NVarChar, kSysname),
        col("tdscollation", SqlType::Binary, 5),
    };
    return t;
}

TableDef makeSysdatabases() {
    TableDef t;
    t.name = "sysdatabases";
    t.system = true;
    t.objectId = -3;
    t.columns = {
        col("name", SqlType::NVarChar, kSysname, false), col("dbid", SqlType::SmallInt),
        col("sid", SqlType::VarBinary, 85), col("mode", SqlType::SmallInt), col("status", SqlType::Int),
        col("status2", SqlType::Int), col("crdate", SqlType::DateTime, 0, false),
        col("reserved", SqlType::DateTime), col("category", SqlType::Int),
        col("cmptlevel", SqlType::TinyInt, 0, false), col("filename", SqlType::NVarChar, 260),
        col("version", SqlType::SmallInt),
    };
    return t;
}

TableDef makeSysaltfiles() {
    TableDef t;
    t.name = "sysaltfiles";
    t.system = true;
    t.objectId = -4;
    t.columns = {
        col("fileid", SqlType::SmallInt), col("groupid", SqlType::SmallInt), col("size", SqlType::Int),
        col("maxsize", SqlType::Int),     col("growth", SqlType::Int),       col("status", SqlType::Int),
        col("perf", SqlType::Int),        col("dbid", SqlType::SmallInt),    col("name", SqlType::NVarChar, kSysname),
        col("filename", SqlType::NChar, 260),
    };
    return t;
}

TableDef makeSysprocesses() {
    TableDef t;
    t.name = "sysprocesses";
    t.system = true;
    t.objectId = -5;
    t.columns = {
        col("spid", SqlType::SmallInt, 0, false),        col("kpid", SqlType::SmallInt, 0, false),
        col("blocked", SqlType::SmallInt, 0, false),     col("waittype", SqlType::Binary, 2, false),
        col("waittime", SqlType::BigInt, 0, false),      col("lastwaittype", SqlType::NChar, 32, false),
        col("waitresource", SqlType::NChar, 256, false), col("dbid", SqlType::SmallInt, 0, false),
        col("uid", SqlType::SmallInt),                   col("cpu", SqlType::Int, 0, false),
        col("physical_io", SqlType::BigInt, 0, false),   col("memusage", SqlType::Int, 0, false),
        col("login_time", SqlType::DateTime, 0, false),  col("last_batch", SqlType::DateTime, 0, false),
        col("ecid", SqlType::SmallInt, 0, false),        col("open_tran", SqlType::SmallInt, 0, false),
        col("status", SqlType::NChar, 30, false),        col("sid", SqlType::Binary, 86, false),
        col("hostname", SqlType::NChar, 128, false),     col("program_name", SqlType::NChar, 128, false),
        col("hostprocess", SqlType::NChar, 10, false),   col("cmd", SqlType::NChar, 16, false),
        col("nt_domain", SqlType::NChar, 128, false),    col("nt_username", SqlType::NChar, 128, false),
        col("net_address", SqlType::NChar, 12, false),   col("net_library", SqlType::NChar, 12, false),
        col("loginame", SqlType::NChar, 128, false),     col("context_info", SqlType::Binary, 128, false),
        col("sql_handle", SqlType::Binary, 20, false),   col("stmt_start", SqlType::Int, 0, false),
        col("stmt_end", SqlType::Int, 0, false),         col("request_id", SqlType::Int, 0, false),
    };
    return t;
}

std::string createText(const std::string& schema, const TableDef& t, const std::string& tail) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + schema + "." + quoteIdentifier(t.name) + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (i) sql += ", ";
        sql += quoteIdentifier(t.columns[i].column.name) + " " + storageDeclaration(t.columns[i].column.type.type);
    }
    return sql + tail + ")";
}

}  // namespace

std::string storageDeclaration(SqlType type) {
    switch (storageOf(type)) {
        case Storage::Integer:
            return "INTEGER";
        case Storage::Real:
            return "REAL";
        case Storage::Text:
            return std::string("TEXT COLLATE ") + kCollationName;
        case Storage::Blob:
            return "BLOB";
    }
    return "BLOB";
}

const TableDef& sysobjectsTable() {
    static const TableDef t = makeSysobjects();
    return t;
}
const TableDef& syscolumnsTable() {
    static const TableDef t = makeSyscolumns();
    return t;
}
const TableDef& sysdatabasesTable() {
    static const TableDef t = makeSysdatabases();
    return t;
}
const TableDef& sysaltfilesTable() {
    static const TableDef t = makeSysaltfiles();
    return t;
}
const TableDef& sysprocessesTable() {
    static const TableDef t = makeSysprocesses();
    return t;
}

void createCatalogueTables(Connection& db, const std::string& schema, bool isMaster) {
    db.exec(createText(schema, sysobjectsTable(), ""));
    // Tables are found by name and new ids follow the largest: both stay
    // quick in a database of hundreds of tables.
    db.exec("CREATE INDEX IF NOT EXISTS " + schema + ".sysobjects_name ON sysobjects (name)");
    db.exec("CREATE INDEX IF NOT EXISTS " + schema + ".sysobjects_id ON sysobjects (id)");
    // Without rowid and keyed on (id, colid): a scan yields each table's columns in colid order.
    db.exec(createText(schema, syscolumnsTable(), ", PRIMARY KEY (id, colid)") + " WITHOUT ROWID");
    db.exec("CREATE TABLE IF NOT EXISTS " + schema +
            ".standin_columns (id INTEGER, colid INTEGER, seed INTEGER, increment INTEGER,"
            " computed_sql TEXT, default_sql TEXT, PRIMARY KEY (id, colid))");
    db.exec("CREATE TABLE IF NOT EXISTS " + schema +
            ".standin_tables (id INTEGER PRIMARY KEY, identity_current INTEGER)");
    if (isMaster) {
        db.exec(createText(schema, sysdatabasesTable(), ""));
        db.exec(createText(schema, sysaltfilesTable(), ""));
        db.exec(createText(schema, sysprocessesTable(), ""));
    }
}

std::optional<TableDef> loadTable(Connection& db, const std::string& schema, const std::string& name,
                                  bool isMaster) {
    for (const TableDef* sys : {&sysobjectsTable(), &syscolumnsTable(), &sysdatabasesTable(), &sysaltfilesTable(),
                                &sysprocessesTable()}) {
        const bool masterOnly = sys != &sysobjectsTable() && sys != &syscolumnsTable();
        if (masterOnly && !isMaster) continue;
        if (equalText(sys->name, name)) return *sys;
    }
    auto find = db.prepare("SELECT id, name FROM " + schema + ".sysobjects WHERE xtype = 'U ' AND name = ?1");
    find.bind(1, name);
    if (!find.step()) return std::nullopt;
    TableDef t;
    t.objectId = find.integer(0);
    t.name = find.text(1);
    auto cols = db.prepare("SELECT c.name, c.xtype, c.length, c.xprec, c.xscale, c.isnullable, c.colstat,"
                           " c.iscomputed, s.seed, s.increment, s.computed_sql, s.default_sql FROM " +
                           schema + ".syscolumns c JOIN " + schema +
                           ".standin_columns s ON s.id = c.id AND s.colid = c.colid"
                           " WHERE c.id = ?1 ORDER BY c.colid");
    cols.bind(1, t.objectId);
    while (cols.step()) {
        ColumnDef c;
        c.column.name = cols.text(0);
        c.column.type = typeFromCatalogue(static_cast<int>(cols.integer(1)), static_cast<int>(cols.integer(2)),
                                          static_cast<int>(cols.integer(3)), static_cast<int>(cols.integer(4)));
        c.column.nullable = cols.integer(5) != 0;
        c.column.identity = (cols.integer(6) & 1) != 0;
        c.column.computed = cols.integer(7) != 0;
        c.seed = cols.integer(8);
        c.increment = cols.integer(9);
        c.computedSql = cols.text(10);
        c.defaultSql = cols.text(11);
        t.columns.push_back(std::move(c));
    }
    t.identityCurrent = loadIdentityCurrent(db, schema, t.objectId);
    return t;
}

void storeTable(Connection& db, const std::string& schema, TableDef& table, int64_t createdAt) {
    // Object ids look like SQL Server's: large and far apart. Once the
    // spacing would pass the largest int, the lowest free id above the
    // first one is taken, so ids stay unique however many tables there are.
    auto next = db.prepare("SELECT coalesce(max(id), 245575000) + 1000003 FROM " + schema + ".sysobjects");
    next.step();
    table.objectId = next.integer(0);
    if (table.objectId > 2147483647) {
        auto free = db.prepare("SELECT min(s.id) + 1 FROM " + schema + ".sysobjects s WHERE s.id >= 245575000"
                               " AND s.id < 2147483647 AND NOT EXISTS (SELECT 1 FROM " + schema +
                               ".sysobjects t WHERE t.id = s.id + 1)");
        free.step();
        table.objectId = free.integer(0);
    }
    auto obj = db.prepare("INSERT INTO " + schema +
                          ".sysobjects VALUES (?1, ?2, 'U ', 1, 0, 0, 0, 0, 0, ?3, 0, 0, 0, 'U ', 0, 0, 0, ?3,"
                          " 0, 0, 0, 0, 0, 0, 0)");
    obj.bind(1, table.name);
    obj.bind(2, table.objectId);
    obj.bind(3, createdAt);
    obj.step();
    auto cols = db.prepare("INSERT INTO " + schema +
                           ".syscolumns VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, 0, 0, 0, ?9, 0, 0, 0, ?8, NULL,"
                           " 0, ?10, ?11, ?12, ?13, ?14, NULL, ?15, ?16, ?17, 0, ?18, ?19, ?20)");
    auto extra = db.prepare("INSERT INTO " + schema + ".standin_columns VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnDef& c = table.columns[i];
        CatalogueValues v = catalogueValues(c.column.type, c.column.nullable);
        int64_t colid = static_cast<int64_t>(i) + 1;
        cols.reset();
        cols.bind(1, c.column.name);
        cols.bind(2, table.objectId);
        cols.bind(3, v.xtype);
        cols.bind(4, v.xusertype);
        cols.bind(5, v.length);
        cols.bind(6, v.xprec);
        cols.bind(7, v.xscale);
        cols.bind(8, colid);
        cols.bind(9, c.column.identity ? 1 : 0);
        if (v.character) {
            cols.bind(10, kDefaultCollationId);
        } else {
            cols.bindNull(10);
        }
        cols.bind(11, 0);
        cols.bind(12, (c.column.nullable ? 0x08 : 0) | (c.column.identity ? 0x80 : 0));
        cols.bind(13, v.legacyType);
        cols.bind(14, v.legacyUserType);
        cols.bind(15, v.prec);
        if (v.scale) {
            cols.bind(16, *v.scale);
        } else {
            cols.bindNull(16);
        }
        cols.bind(17, c.column.computed ? 1 : 0);
        cols.bind(18, c.column.nullable ? 1 : 0);
        if (v.character) {
            cols.bind(19, std::string(kDefaultCollation));
            sqlite3_bind_blob(cols.handle(), 20, kDefaultTdsCollation, 5, SQLITE_STATIC);
        } else {
            cols.bindNull(19);
            cols.bindNull(20);
        }
        cols.step();
        extra.reset();
        extra.bind(1, table.objectId);
        extra.bind(2, colid);
        extra.bind(3, c.seed);
        extra.bind(4, c.increment);
        extra.bind(5, c.computedSql);
        extra.bind(6, c.defaultSql);
        extra.step();
    }
    auto t = db.prepare("INSERT INTO " + schema + ".standin_tables VALUES (?1, NULL)");
    t.bind(1, table.objectId);
    t.step();
}

void removeTable(Connection& db, const std::string& schema, const TableDef& table) {
    for (const char* sys : {"sysobjects", "syscolumns", "standin_columns", "standin_tables"}) {
        auto del = db.prepare("DELETE FROM " + schema + "." + sys + " WHERE id = ?1");
        del.bind(1, table.objectId);
        del.step();
    }
}

std::optional<int64_t> loadIdentityCurrent(Connection& db, const std::string& schema, int64_t objectId) {
    auto ident = db.prepare("SELECT identity_current FROM " + schema + ".standin_tables WHERE id = ?1");
    ident.bind(1, objectId);
    if (ident.step() && !ident.isNull(0)) return ident.integer(0);
    return std::nullopt;
}

void saveIdentityCurrent(Connection& db, const std::string& schema, int64_t objectId, int64_t value) {
    auto up = db.prepare("UPDATE " + schema + ".standin_tables SET identity_current = ?2 WHERE id = ?1");
    up.bind(1, objectId);
    up.bind(2, value);
    up.step();
}

}  // namespace standin::storage
