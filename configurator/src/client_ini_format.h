#pragma once
// The QSettings format of the client's "settings.ini" dialect (the client's own reader:
// "[Section]" lines, "key = value" lines, both taken as they stand after trimming).
//
// QSettings' own INI format would rewrite every key of the file on each save with its own
// quoting and escapes: a Base64 key ending in "=" or an address with "=" comes back in quotes,
// a ";" cuts a value short, non-ASCII text turns into "\x" escapes. The client reads those
// bytes literally, so one save from the configurator would break its keys and addresses. This
// format hands every value back byte for byte; only the order of the sections and keys and the
// comments are not kept. GUI thread.

#include <QSettings>

QSettings::Format client_ini_format();
