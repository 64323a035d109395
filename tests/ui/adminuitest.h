// The surroundings of TpxAdmin's window tests: a TPX home seeded from the shipped data, a
// profile of their own, COM1 on tpxsim's pseudo-terminal, and message boxes answered (Yes
// or OK) and recorded; the key codes tpxsim logs.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtGlobal>

#include "common/files.h"
#include "platform/ui/messagebox.h"

namespace tpx::uitest {

// Every message box is answered (Yes or OK) and its text added to `shown`.
inline void answerBoxes(QStringList* shown) {
    MessageBox::setAnswerer([shown](const MessageBox::Shown& s) {
        *shown << s.text;
        return s.buttons == MessageBox::YesNo ? MessageBox::Yes : MessageBox::Ok;
    });
}

// Everything under `dir`: the TPX home dir/home, the profile dir/config, COM1 = dir/com1
// (where the tests start tpxsim). Every message box is answered and its text added to
// `shown`. False when the home cannot be seeded.
inline bool setUpAdminTest(const QString& dir, QStringList* shown) {
    qputenv("TPX_HOME", (dir + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir + "/config").toUtf8());
    QDir::setCurrent(dir);  // files named relative to the current folder stay in the test's
    qputenv("TPX_COM1", (dir + "/com1").toUtf8());
    answerBoxes(shown);
    return seedHome((dir + "/home").toStdString(), shippedDataDir()).ok();
}

// The key codes of a tpxsim --key-log file, as "253 56 ...".
inline QString loggedKeys(const QString& keyLog) {
    QFile f(keyLog);
    QStringList codes;
    if (f.open(QIODevice::ReadOnly)) codes = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return codes.join(' ');
}

}  // namespace tpx::uitest
