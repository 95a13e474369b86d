// The utility's fixed catalogue batches, line for line (tabs and blanks as
// sent), with their named markers as the driver sends them: @P1, @P2.
#pragma once

#include <string>
#include <vector>

namespace standin::test {

inline std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) out += (k ? "\r\n" : "") + lines[k];
    return out;
}

inline std::vector<std::string> columnQueryLines() {
    return {
        "Declare   @DBName   nvarchar(100)",
        "          , @TableName   nvarchar(100)",
        "          , @StrSql     nvarchar(2000)",
        "",
        "Set @DBName = @P1",
        "Set @TableName = @P2",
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
}

// Source column query.
inline std::string sourceColumnQuery() { return joinLines(columnQueryLines()); }

// Destination column query: one empty line fewer before "Set @StrSql =", one more at the end.
inline std::string destinationColumnQuery() {
    auto lines = columnQueryLines();
    lines.erase(lines.begin() + 8);
    lines.push_back("");
    return joinLines(lines);
}

// Identity query: the line before Exec restricts to colstat = 1.
inline std::string identityQuery() {
    auto lines = columnQueryLines();
    lines[19] = "    + ' and (ColStat = 1) '";
    return joinLines(lines);
}

inline std::string tableExistenceQuery() {
    return joinLines({
        "Declare   @DBName   nvarchar(100)",
        "          , @TableName   nvarchar(100)",
        "          , @StrSql     nvarchar(2000)",
        "",
        "Set @DBName = @P1",
        "Set @TableName = @P2",
        "Set @StrSql = ''",
        "",
        "",
        "Set @StrSql =",
        "\t\t      ' Select * '",
        "\t\t+\t\t\t' From '\t+ Ltrim( Rtrim( @DBName )) + '.dbo.sysobjects'",
        "\t\t+\t\t\t' where \t( XType = ''U'' ) '",
        "\t\t+\t\t\t\t' and ( [Name] = ''' + Ltrim( Rtrim( @TableName )) + ''' )'",
        "Exec(@StrSql)",
    });
}

inline std::string databaseExistenceQuery() {
    return joinLines({
        "\tDeclare\t@MyBit bit",
        "          , @DatabaseName  nvarchar(100)",
        "",
        "  Set @DatabaseName = @P1",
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
    });
}

}  // namespace standin::test
