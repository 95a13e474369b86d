"""python3-tds (pytds) against the stand-in. Prints what it sees, one line per
fact, for the calling test to compare: pytds is a TDS implementation of its
own, independent of FreeTDS.

usage: pytds_client.py PORT PASSWORD
"""
import sys

import pytds


def connect(port, password):
    return pytds.connect(server='127.0.0.1', port=port, user='sa', password=password,
                         database='master', appname='pytds-client', login_timeout=10, timeout=30)


def show(cursor):
    names = [d[0] for d in cursor.description] if cursor.description else []
    print('result', names, [list(row) for row in cursor.fetchall()] if names else [])


def main():
    port, password = int(sys.argv[1]), sys.argv[2]
    with connect(port, password) as connection:
        cursor = connection.cursor()
        cursor.execute("SELECT 1 AS one, 'alef' AS name; SET NOCOUNT ON; "
                       "SELECT N'بهار' AS arabic, 2.50 AS price, NULL AS nothing")
        show(cursor)
        while cursor.nextset():
            show(cursor)
        cursor.execute('SELECT %s AS a, %s AS b', ('سلام', 7))
        show(cursor)
        try:
            cursor.execute('SELECT 1,')
        except pytds.Error as error:
            print('error', error.number, error.severity, error.state, error.line, error.text)
        cursor.execute("SELECT 'after' AS a")
        show(cursor)
    try:
        connect(port, password + 'x')
        print('wrong password accepted')
    except pytds.Error as error:
        print('login error', error.number, error.text)


main()
