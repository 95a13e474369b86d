#include "migration/StatementTexts.h"

#include "migration/ColumnExpression.h"
#include "migration/Trimmed.h"

namespace migration {

const Lines& ColumnDescriptionSourceText()
{
    static const Lines lines = {
        "Declare   @DBName   nvarchar(100)",
        "          , @TableName   nvarchar(100)",
        "          , @StrSql     nvarchar(2000)",
        "",
        "Set @DBName = :DBName",
        "Set @TableName = :TableName",
        "Set @StrSql = ''",
        "",
        "",
        "Set @StrSql =",
        "\t\t' Select * '",
        "\t\t+ ' From ' + Ltrim( Rtrim( @DBName )) + '.dbo.syscolumns'",
        "\t\t+ ' where ( [id]  in '",
        "\t\t+\t\t' ( \tSelect [id] '",
        "\t\t+\t\t\t' From '\t+ Ltrim( Rtrim( @DBName )) + '.dbo.sysobjects'",
        "\t\t+\t\t\t' where \t( XType = ''U'' ) '",
        "\t\t+\t\t\t\t' and ( [Name] = ''' + Ltrim( Rtrim( @TableName )) + ''' )'",
        "\t\t+\t\t' ) '",
        "\t\t+\t' ) '",
        "",
        "Exec(@StrSql)",
    };
    return lines;
}

const Lines& ColumnDescriptionDestinationText()
{
    static const Lines lines = {
        "Declare   @DBName   nvarchar(100)",
        "          , @TableName   nvarchar(100)",
        "          , @StrSql     nvarchar(2000)",
        "",
        "Set @DBName = :DBName",
        "Set @TableName = :TableName",
        "Set @StrSql = ''",
        "",
        "Set @StrSql =",
        "\t\t' Select * '",
        "\t\t+ ' From ' + Ltrim( Rtrim( @DBName )) + '.dbo.syscolumns'",
        "\t\t+ ' where ( [id]  in '",
        "\t\t+\t\t' ( \tSelect [id] '",
        "\t\t+\t\t\t' From '\t+ Ltrim( Rtrim( @DBName )) + '.dbo.sysobjects'",
        "\t\t+\t\t\t' where \t( XType = ''U'' ) '",
        "\t\t+\t\t\t\t' and ( [Name] = ''' + Ltrim( Rtrim( @TableName )) + ''' )'",
        "\t\t+\t\t' ) '",
        "\t\t+\t' ) '",
        "",
        "Exec(@StrSql)",
        "",
    };
    return lines;
}

const Lines& IdentityColumnText()
{
    static const Lines lines = {
        "Declare   @DBName   nvarchar(100)",
        "          , @TableName   nvarchar(100)",
        "          , @StrSql     nvarchar(2000)",
        "",
        "Set @DBName = :DBName",
        "Set @TableName = :TableName",
        "Set @StrSql = ''",
        "",
        "",
        "Set @StrSql =",
        "\t\t' Select * '",
        "\t\t+ ' From ' + Ltrim( Rtrim( @DBName )) + '.dbo.syscolumns'",
        "\t\t+ ' where ( [id]  in '",
        "\t\t+\t\t' ( \tSelect [id] '",
        "\t\t+\t\t\t' From '\t+ Ltrim( Rtrim( @DBName )) + '.dbo.sysobjects'",
        "\t\t+\t\t\t' where \t( XType = ''U'' ) '",
        "\t\t+\t\t\t\t' and ( [Name] = ''' + Ltrim( Rtrim( @TableName )) + ''' )'",
        "\t\t+\t\t' ) '",
        "\t\t+\t' ) '",
        "    + ' and (ColStat = 1) '",
        "Exec(@StrSql)",
    };
    return lines;
}

const Lines& TableExistenceText()
{
    static const Lines lines = {
        "Declare   @DBName   nvarchar(100)",
        "          , @TableName   nvarchar(100)",
        "          , @StrSql     nvarchar(2000)",
        "",
        "Set @DBName = :DBName",
        "Set @TableName = :TableName",
        "Set @StrSql = ''",
        "",
        "",
        "Set @StrSql =",
        "\t\t      ' Select * '",
        "\t\t+\t\t\t' From '\t+ Ltrim( Rtrim( @DBName )) + '.dbo.sysobjects'",
        "\t\t+\t\t\t' where \t( XType = ''U'' ) '",
        "\t\t+\t\t\t\t' and ( [Name] = ''' + Ltrim( Rtrim( @TableName )) + ''' )'",
        "Exec(@StrSql)",
    };
    return lines;
}

const Lines& DatabaseExistenceText()
{
    static const Lines lines = {
        "\tDeclare\t@MyBit bit",
        "          , @DatabaseName  nvarchar(100)",
        "",
        "  Set @DatabaseName = :DatabaseName",
        "",
        "\tif exists ( select [name]",
        "              from [master].[dbo].[sysdatabases]",
        "              where [name] = Ltrim( Rtrim( @DatabaseName ))",
        "            )",
        "\t\tSet @MyBit = 1",
        "\telse",
        "\t\tSet @MyBit = 0",
        "",
        "\tSelect  @MyBit as Result",
    };
    return lines;
}

const Lines& DatabaseFilesText()
{
    static const Lines lines = {
        "Select\tFilename",
        "From\t  Master.dbo.sysaltfiles",
        "Where\t  dbid in (\tSelect\tdbid",
        "\t\t\t            From    Master.dbo.sysdatabases",
        "\t\t\t            Where   Name=:MyDataBaseName",
        "                )",
    };
    return lines;
}
const Lines& SessionListDesignText()
{
    static const Lines lines = {"select spid ", "from master..sysprocesses ", "where dbid=db_id('Vavi')"};
    return lines;
}

std::string QuotedPathPiece(const std::string& path)
{
    std::string quoted;
    quoted.reserve(path.size());
    for (char c : path) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted;
}

Lines DropDatabaseLines(const std::string& database) { return {" DROP DATABASE " + database + " "}; }

Lines CreateDatabaseLines(const std::string& database, const std::string& programDirectory)
{
    const std::string directory = QuotedPathPiece(programDirectory);
    return {
        " USE master ",
        " CREATE DATABASE " + database,
        " ON ",
        " ( NAME = " + database + "_Data,",
        " FILENAME = '" + directory + database + "_Data.MDF')",
        " LOG ON ",
        "( NAME = '" + database + "_log',",
        "FILENAME = '" + directory + database + "_Log.LDF')",
        "COLLATE  Arabic_CI_AS",
    };
}

Lines SessionListLines(const std::string& database)
{
    return {" select spid ", " from master..sysprocesses ", "where dbid=db_id('" + database + "')"};
}

Lines KillLines(long spid) { return {" Kill " + std::to_string(spid)}; }

Lines FileListLines(const std::string& backupPath)
{
    return {"RESTORE FILELISTONLY FROM DISK = '" + QuotedPathPiece(backupPath) + "'"};
}

std::string MoveClause(const std::string& logicalName, const std::string& physicalFile)
{
    return " MOVE '" + logicalName + "' To '" + QuotedPathPiece(physicalFile) + "'" + "\r";
}

Lines RestoreLines(const std::string& database, const std::string& backupPath, const std::string& moveClause1,
                   const std::string& moveClause2)
{
    return {
        " USE MASTER RESTORE DATABASE " + database,
        " FROM DISK = '" + QuotedPathPiece(backupPath) + "'",
        " WITH REPLACE , ",
        moveClause1 + "," + moveClause2,
    };
}

Lines CopyStatementLines(const std::string& targetDatabase, const std::string& sourceDatabase,
                         const std::string& table, bool targetHasIdentity, const std::vector<TargetColumn>& columns)
{
    const std::string targetTable = targetDatabase + ".dbo." + table;
    std::string identityOn;
    std::string identityOff;
    if (targetHasIdentity) {
        identityOn = "Set Identity_Insert " + targetTable + " on ";
        identityOff = "Set Identity_Insert " + targetTable + " off ";
    }
    std::string columnList;
    std::string selectList;
    for (const TargetColumn& column : columns) {
        if (column.computed)
            continue;
        const std::string separator = columnList.empty() ? "" : ",";
        columnList += separator + "[" + column.name + "]";
        selectList += separator + ColumnExpression(table, column.name, column.xtype, column.present);
    }
    return {
        Trimmed(identityOn),
        " Insert Into " + targetTable + "(",
        Trimmed(columnList),
        ")",
        " Select ",
        Trimmed(selectList),
        " From " + sourceDatabase + ".dbo." + table,
        Trimmed(identityOff),
    };
}

Lines ClosingBackupLines(const std::string& database, const std::string& programDirectory,
                         const std::string& timeStamp)
{
    return {
        " Backup Database " + database,
        " To Disk = '" + QuotedPathPiece(programDirectory + timeStamp + ".bqz") + "'",
    };
}

}  // namespace migration
