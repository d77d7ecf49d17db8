// The history's rows hold whatever paths and volume names the user erased; the
// export turns them into a page a browser opens. Input: rows separated by
// line breaks, cells by tabs; the first line is the time key.
#include "FuzzSupport.h"

#include "core/history/HistoryHtml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList lines = text.split(QLatin1Char('\n'));
    const QString key = lines.takeFirst();
    HistoryRun rows;
    for (const QString &line : lines) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        rows.append({cells.value(0), cells.value(1), cells.value(2)});
    }
    const QString page = HistoryHtml::page(key, rows);
    FUZZ_ASSERT(!page.isEmpty());
    // No text of a row can open or close markup of its own.
    for (const HistoryRow &row : rows) {
        if (row.isTitle())
            continue; // drawn as the column headings, not as its own text
        for (const QString &cell : {row.item, row.standard, row.result}) {
            const QString escaped = HistoryHtml::escape(cell);
            FUZZ_ASSERT(!escaped.contains(QLatin1Char('<')) && !escaped.contains(QLatin1Char('>'))
                        && !escaped.contains(QLatin1Char('"')));
            FUZZ_ASSERT(page.contains(escaped));
        }
    }
    return 0;
}
