#pragma once
// The language of the texts this library builds for people (the file layer's errors):
// English, or Russian while the interface is Russian. The program keeps the switch in
// step with its interface language; it starts English.
#include <QString>
#include <QStringView>

namespace support {

// The process-wide switch "texts are Russian"; safe to read and set from any thread.
bool textsRu();
void setTextsRu(bool ru);

// `ru` while texts are Russian and no EnglishTexts is alive on this thread, else `en`.
QString pick(QStringView en, QStringView ru);

// While it lives, the texts built on this thread are English whatever the switch says:
// for texts handed to a program or an agent rather than shown to a person.
class EnglishTexts {
public:
    EnglishTexts();
    ~EnglishTexts();
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;
};

} // namespace support
