#include "ownerreport.h"

#include "dateformat.h"
#include "docxwriter.h"
#include "closedonexit.h"
#include "reportfile.h"
#include "tdatamodule2.h"

namespace reports {

namespace {

// The fields of SP_Otchet2 in a row's paragraph, three blanks after each but
// the last; an empty field still gets its blanks.
const char* const rowFields[] = {"FIO", "NameM", "NameC", "God", "DataR"};
const QLatin1String fieldGap("   ");
const QChar paragraphEnd(u'\r');

} // namespace

QString writeOwnerReport(TDataModule2& module, const QString& fromText, const QString& toText)
{
    db::StoredProc& proc = module.SP_Otchet2;
    proc.close();
    // The end first, so that with both lists empty the error names the lower one.
    proc.paramByName(QStringLiteral("@DataE")).setValue(db::strToDate(toText));
    proc.paramByName(QStringLiteral("@DataB")).setValue(db::strToDate(fromText));
    proc.open();
    proc.first();
    const ClosedOnExit closer(proc);

    std::vector<db::Field*> fields;
    for (const char* name : rowFields)
        fields.push_back(&proc.fieldByName(QString::fromLatin1(name)));

    // The text as one stream with a paragraph end after each line, split
    // afterwards: a field that holds a paragraph end splits its paragraph,
    // and the text after the last end is the document's final, empty paragraph.
    QString text = QStringLiteral("От ") + fromText + paragraphEnd + paragraphEnd
        + QStringLiteral("До ") + toText + paragraphEnd + paragraphEnd;
    for (; !proc.eof(); proc.next()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                text += fieldGap;
            text += fields[i]->asString();
        }
        text += paragraphEnd;
    }

    const QString path = createReportFile(QStringLiteral("Отчет 2"), QStringLiteral("docx"));
    writeOrRemove(path, [&] { writeDocx(path, text.split(paragraphEnd)); });
    return path;
}

} // namespace reports
