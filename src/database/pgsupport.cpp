/*
 * Builds the list of SQL statements that prepare a PostgreSQL database for the translated
 * statements: the citext extension, comparison operators between citext and bigint in both
 * directions, and hq_ functions for date parts, date arithmetic, conversions and Len. Every
 * statement can be run again: functions use CREATE OR REPLACE, the extension IF NOT EXISTS, and
 * the operators for a symbol are created only when the citext-bigint one is missing. The citext
 * extension comes first because the operators and functions after it take citext, and hq_cut comes
 * before the SQL-language functions whose bodies call it.
 */
#include "schema.h"

namespace database {

// The functions mirror sqlfunctions.cpp, which serves the embedded engine: the same
// date parts, the same boundary counting, the same styles and messages.
QStringList postgresSupport()
{
    // Some worked cases. hq_datediff('hour') from 10:59:59 to 11:00:00 gives 1, because both ends
    // are cut to the hour first. For 'week', a Saturday to the next Sunday gives (1 + 6 - 0) / 7 =
    // 1: one Sunday boundary is crossed. hq_datepart('weekday') returns 1 for Sunday. For
    // 'millisecond' at 12.345 seconds, it takes 12345 and keeps 345. hq_cut with 'varchar(5)'
    // turns 'Counter' into 'Count'; a plain 'varchar' keeps 30 characters; 'text' or '(max)' keeps
    // the whole string. The text overload of hq_convert_text first tries a date style and falls
    // back to cutting when the cast fails.
    return {
        QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"),
        // Integers meet text columns as text, as in the embedded engine (WindowID = 5
        // against a text column compares '5'). Operators rather than casts: a database
        // owner may create them without owning the types.
        QStringLiteral(R"(DO $$
            DECLARE
                ops text[] := ARRAY['=', '<>', '<', '>', '<=', '>='];
                names text[] := ARRAY['eq', 'ne', 'lt', 'gt', 'le', 'ge'];
            BEGIN
                FOR i IN 1 .. 6 LOOP
                    EXECUTE format('CREATE OR REPLACE FUNCTION hq_ci_%s(a citext, b bigint) RETURNS boolean '
                                   'LANGUAGE sql IMMUTABLE AS $f$ SELECT a %s b::text::citext $f$', names[i], ops[i]);
                    EXECUTE format('CREATE OR REPLACE FUNCTION hq_ic_%s(a bigint, b citext) RETURNS boolean '
                                   'LANGUAGE sql IMMUTABLE AS $f$ SELECT a::text::citext %s b $f$', names[i], ops[i]);
                    IF NOT EXISTS (SELECT 1 FROM pg_operator WHERE oprname = ops[i]
                                   AND oprleft = 'citext'::regtype AND oprright = 'bigint'::regtype) THEN
                        EXECUTE format('CREATE OPERATOR %s (LEFTARG = citext, RIGHTARG = bigint, FUNCTION = hq_ci_%s)',
                                       ops[i], names[i]);
                        EXECUTE format('CREATE OPERATOR %s (LEFTARG = bigint, RIGHTARG = citext, FUNCTION = hq_ic_%s)',
                                       ops[i], names[i]);
                    END IF;
                END LOOP;
            END $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_part(p text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
            SELECT CASE lower(trim(p))
                WHEN 'yy' THEN 'year' WHEN 'yyyy' THEN 'year' WHEN 'qq' THEN 'quarter' WHEN 'q' THEN 'quarter'
                WHEN 'mm' THEN 'month' WHEN 'm' THEN 'month' WHEN 'dy' THEN 'dayofyear' WHEN 'y' THEN 'dayofyear'
                WHEN 'dd' THEN 'day' WHEN 'd' THEN 'day' WHEN 'wk' THEN 'week' WHEN 'ww' THEN 'week'
                WHEN 'dw' THEN 'weekday' WHEN 'w' THEN 'weekday' WHEN 'hh' THEN 'hour' WHEN 'mi' THEN 'minute'
                WHEN 'n' THEN 'minute' WHEN 'ss' THEN 'second' WHEN 's' THEN 'second' WHEN 'ms' THEN 'millisecond'
                ELSE lower(trim(p)) END $$)"),
        // Boundaries crossed: both ends cut down to the part first.
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_datediff(p text, a timestamp, b timestamp) RETURNS bigint
            LANGUAGE plpgsql IMMUTABLE AS $$
            DECLARE part text := hq_part(p);
            BEGIN
                IF a IS NULL OR b IS NULL THEN RETURN NULL; END IF;
                CASE part
                WHEN 'year' THEN RETURN extract(year FROM b)::bigint - extract(year FROM a)::bigint;
                WHEN 'quarter' THEN RETURN (extract(year FROM b) * 4 + extract(quarter FROM b))::bigint
                                         - (extract(year FROM a) * 4 + extract(quarter FROM a))::bigint;
                WHEN 'month' THEN RETURN (extract(year FROM b) * 12 + extract(month FROM b))::bigint
                                       - (extract(year FROM a) * 12 + extract(month FROM a))::bigint;
                WHEN 'day', 'dayofyear' THEN RETURN b::date - a::date;
                WHEN 'week' THEN RETURN ((b::date - a::date) + extract(dow FROM a)::int - extract(dow FROM b)::int) / 7;
                WHEN 'hour' THEN RETURN ((extract(epoch FROM date_trunc('hour', b)) - extract(epoch FROM date_trunc('hour', a))) / 3600)::bigint;
                WHEN 'minute' THEN RETURN ((extract(epoch FROM date_trunc('minute', b)) - extract(epoch FROM date_trunc('minute', a))) / 60)::bigint;
                WHEN 'second' THEN RETURN (extract(epoch FROM date_trunc('second', b)) - extract(epoch FROM date_trunc('second', a)))::bigint;
                WHEN 'millisecond' THEN RETURN round(extract(epoch FROM (b - a)) * 1000)::bigint;
                ELSE RAISE EXCEPTION '''%'' is not a recognized datediff option.', p;
                END CASE;
            END $$)"),
        // DATEDIFF(second, a, b) in plain SQL, which the planner folds into the query: the
        // reports work it out for every ticket of a month.
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_seconds(a timestamp, b timestamp) RETURNS bigint
            LANGUAGE sql IMMUTABLE AS $$ SELECT (floor(extract(epoch FROM b)) - floor(extract(epoch FROM a)))::bigint $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_dateadd(p text, n bigint, d timestamp) RETURNS timestamp(3)
            LANGUAGE plpgsql IMMUTABLE AS $$
            DECLARE part text := hq_part(p);
            BEGIN
                IF d IS NULL OR n IS NULL THEN RETURN NULL; END IF;
                CASE part
                WHEN 'year' THEN RETURN d + make_interval(years => n::int);
                WHEN 'quarter' THEN RETURN d + make_interval(months => 3 * n::int);
                WHEN 'month' THEN RETURN d + make_interval(months => n::int);
                WHEN 'day', 'dayofyear', 'weekday' THEN RETURN d + make_interval(days => n::int);
                WHEN 'week' THEN RETURN d + make_interval(weeks => n::int);
                WHEN 'hour' THEN RETURN d + n * interval '1 hour';
                WHEN 'minute' THEN RETURN d + n * interval '1 minute';
                WHEN 'second' THEN RETURN d + n * interval '1 second';
                WHEN 'millisecond' THEN RETURN d + n * interval '1 millisecond';
                ELSE RAISE EXCEPTION '''%'' is not a recognized dateadd option.', p;
                END CASE;
            END $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_datepart(p text, d timestamp) RETURNS bigint
            LANGUAGE plpgsql IMMUTABLE AS $$
            DECLARE part text := hq_part(p);
            BEGIN
                IF d IS NULL THEN RETURN NULL; END IF;
                CASE part
                WHEN 'year' THEN RETURN extract(year FROM d);
                WHEN 'quarter' THEN RETURN extract(quarter FROM d);
                WHEN 'month' THEN RETURN extract(month FROM d);
                WHEN 'dayofyear' THEN RETURN extract(doy FROM d);
                WHEN 'day' THEN RETURN extract(day FROM d);
                WHEN 'week' THEN RETURN extract(week FROM d);
                WHEN 'weekday' THEN RETURN extract(dow FROM d) + 1;
                WHEN 'hour' THEN RETURN extract(hour FROM d);
                WHEN 'minute' THEN RETURN extract(minute FROM d);
                WHEN 'second' THEN RETURN floor(extract(second FROM d));
                WHEN 'millisecond' THEN RETURN floor(extract(milliseconds FROM d))::bigint % 1000;
                ELSE RAISE EXCEPTION '''%'' is not a recognized datepart option.', p;
                END CASE;
            END $$)"),
        // The length a character type keeps: (n), max/text without limit, 30 when none is given.
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_cut(s text, t text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
            SELECT CASE WHEN lower(t) LIKE '%text%' OR lower(t) ~ '\(\s*max\s*\)' THEN s
                        WHEN t ~ '\(\s*\d+' THEN left(s, substring(t FROM '\(\s*(\d+)')::int)
                        ELSE left(s, 30) END $$)"),
        // STABLE, as to_char is: the planner then folds the body into the statement. One
        // declared IMMUTABLE around it is run as a function of its own, planned again at
        // every execution (about 150 us a call: the kiosk asks for three at every ticket,
        // and a report for every row).
        QStringLiteral(
            R"(CREATE OR REPLACE FUNCTION hq_convert_text(t text, v timestamp, style int DEFAULT -1) RETURNS text
            LANGUAGE sql STABLE AS $$
            SELECT hq_cut(to_char(v, CASE style
                WHEN 8 THEN 'HH24:MI:SS' WHEN 108 THEN 'HH24:MI:SS' WHEN 112 THEN 'YYYYMMDD'
                WHEN 23 THEN 'YYYY-MM-DD' WHEN 111 THEN 'YYYY/MM/DD' WHEN 102 THEN 'YYYY.MM.DD'
                WHEN 114 THEN 'HH24:MI:SS:MS' WHEN 20 THEN 'YYYY-MM-DD HH24:MI:SS' WHEN 120 THEN 'YYYY-MM-DD HH24:MI:SS'
                ELSE 'YYYY-MM-DD HH24:MI:SS.MS' END), t) $$)"),
        // Text in a date style is read as a date-time when it is one.
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_convert_text(t text, v text, style int DEFAULT -1) RETURNS text
            LANGUAGE plpgsql IMMUTABLE AS $$
            BEGIN
                IF v IS NULL THEN RETURN NULL; END IF;
                IF style IN (8, 20, 21, 23, 102, 108, 111, 112, 114, 120, 121) THEN
                    BEGIN
                        RETURN hq_convert_text(t, v::timestamp, style);
                    EXCEPTION WHEN others THEN
                        NULL;
                    END;
                END IF;
                RETURN hq_cut(v, t);
            END $$)"),
        QStringLiteral(
            R"(CREATE OR REPLACE FUNCTION hq_convert_text(t text, v bigint, style int DEFAULT -1) RETURNS text
            LANGUAGE sql IMMUTABLE AS $$ SELECT hq_cut(v::text, t) $$)"),
        QStringLiteral(
            R"(CREATE OR REPLACE FUNCTION hq_convert_text(t text, v double precision, style int DEFAULT -1) RETURNS text
            LANGUAGE sql IMMUTABLE AS $$ SELECT hq_cut(v::text, t) $$)"),
        QStringLiteral(
            R"(CREATE OR REPLACE FUNCTION hq_convert_int(t text, v text) RETURNS bigint LANGUAGE plpgsql IMMUTABLE AS $$
            BEGIN
                RETURN trim(v)::bigint;
            EXCEPTION WHEN others THEN
                RAISE EXCEPTION 'Conversion failed when converting the varchar value ''%'' to data type int.', v;
            END $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_convert_int(t text, v bigint) RETURNS bigint
            LANGUAGE sql IMMUTABLE AS $$ SELECT v $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_convert_int(t text, v double precision) RETURNS bigint
            LANGUAGE sql IMMUTABLE AS $$ SELECT trunc(v)::bigint $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_convert_num(t text, v text) RETURNS double precision
            LANGUAGE plpgsql IMMUTABLE AS $$
            BEGIN
                RETURN trim(v)::double precision;
            EXCEPTION WHEN others THEN
                RAISE EXCEPTION 'Error converting data type varchar to %.', t;
            END $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_convert_num(t text, v double precision) RETURNS double precision
            LANGUAGE sql IMMUTABLE AS $$ SELECT v $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_convert_dt(t text, v timestamp) RETURNS timestamp(3)
            LANGUAGE sql IMMUTABLE AS $$ SELECT v $$)"),
        QStringLiteral(
            R"(CREATE OR REPLACE FUNCTION hq_convert_dt(t text, v text) RETURNS timestamp(3) LANGUAGE plpgsql IMMUTABLE AS $$
            BEGIN
                RETURN trim(v)::timestamp(3);
            EXCEPTION WHEN others THEN
                RAISE EXCEPTION 'Conversion failed when converting date and/or time from character string ''%''.', v;
            END $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_convert_date(t text, v timestamp) RETURNS text
            LANGUAGE sql STABLE AS $$ SELECT to_char(v, 'YYYY-MM-DD') $$)"),
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION hq_convert_date(t text, v text) RETURNS text
            LANGUAGE sql STABLE AS $$ SELECT to_char(hq_convert_dt(t, v), 'YYYY-MM-DD') $$)"),
        // Len() leaves trailing blanks out.
        QStringLiteral(R"(CREATE OR REPLACE FUNCTION len(s text) RETURNS int LANGUAGE sql IMMUTABLE AS $$
            SELECT length(rtrim(s, ' ')) $$)"),
    };
}

} // namespace database
