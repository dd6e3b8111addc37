// The ".adf8" reader: one table of small inline files, each with the messages
// it must produce (code, line, column) and, where it matters, what it must
// build; then the sample files of tests/data/adf.
#include "main/devicedesc/adfparser.h"
#include "main/devicedesc/lookups.h"
#include "tests/common/testutil.h"
#include "tests/main/devicedesc/recorder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Holds the reader to its messages and to the linked structure it builds. Cases lists small
// descriptions; the Table test reads each into a fresh TAfd with a recording message sink,
// compares the messages in order and then runs the check of that row. Text, FirstTitle, Page and
// EqualRing turn lists and rings into values that can be compared. The later tests use the same
// sink for tokens, pending events, the reset before reading and the sample files.
const TLanguageCodes kGB = {QStringLiteral("GB"), QString(), QString()};

// Texts, arrays, formats and the department; seven lines.
#define HEAD "#TXT #TGB\nT1 'a'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n"
// One page with one item: lines 8 and 9.
#define PAGE0 "#P0 A1\n#C1 A1 F1\n"

// A message expected from the reader. Lines and columns count from 1. Messages given at the end of
// the file have column 0 and the number of the last line read, which is 0 for an empty file.
struct Expect {
    int code;
    int line;
    int column;
};

// One row of the table. The rows are filled by position and may leave out trailing members, so a
// new member belongs at the end and needs a default value.
struct Case {
    const char *name;
    QByteArray file;
    std::vector<Expect> messages;
    // Null when only the messages matter. It runs after the reading, also for rows that expect an
    // error.
    std::function<void(const TAfd &)> check = nullptr;
    // The codes are tried in this order, and the first one that has a column in the file decides
    // which text is used.
    TLanguageCodes languages = kGB;
    // The answer to every warning of the row. True stops the reading at the language warning,
    // while the warnings about unused labels are all shown either way.
    bool answerYes = false;
};

// Accepts a missing node or a missing string, so a wrong structure gives a readable failure
// instead of a crash.
QString Text(const TText *t) { return t && t->Text ? WSmallToWide(*t->Text) : QStringLiteral("<null>"); }
QString FirstTitle(const TAfd &a) { return a.Pages ? Text(a.Pages->Titles) : QStringLiteral("<no page>"); }

TPagE *Page(const TAfd &a, int nr)
{
    // Pages form a ring: the last one points back to the first. An empty description has no ring,
    // so it must be caught before the loop reads through the pointer.
    TPagE *p = a.Pages;
    if (!p)
        return nullptr;
    // The end of the ring is its start, so the comparison has to come after the first step. A
    // while loop would skip a ring of one page.
    do {
        if (p->PageNr == nr)
            return p;
        p = p->Next;
    } while (p != a.Pages);
    // The walk came back to the first page without finding the number.
    return nullptr;
}

// Lists the page numbers of a ring of equal pages, starting at the given page, which must not be
// null. The start decides the order: the same ring reads 3 7 9 from page 3 and 9 3 7 from page 9.
QString EqualRing(const TPagE *p)
{
    QString s;
    const TPagE *q = p;
    do {
        s += QString::number(q->PageNr) + u' ';
        // Checks the backward link at each step too, so one walk forward covers both directions.
        if (q->NextEqual->PrevEqual != q)
            return QStringLiteral("broken back link");
        q = q->NextEqual;
    } while (q != p);
    return s.trimmed();
}

// Repeats a string of several bytes, which the fill constructor of std::string cannot do. A count
// of zero or less gives an empty string.
std::string Repeat(const char *s, int n)
{
    std::string r;
    while (n-- > 0)
        r += s;
    return r;
}

std::vector<Case> Cases()
{
    // Plain tokens are reported at their first character, but a quoted text at the character that
    // ended it. In T1 'a' 'b' the second text opens in column 8 and is reported in column 10, its
    // closing quote. A bracket left open is reported one past the end of the line: T1 'a [b' has
    // nine characters and gives column 10.
    return {
        {"minimal", AdfBytes(HEAD PAGE0), {},
         [](const TAfd &a) {
             // Ends the check when nothing was built, as the lines below read through this
             // pointer.
             ASSERT_NE(a.Pages, nullptr);
             EXPECT_EQ(a.Pages->PageNr, 0);
             // With a single page, both the page ring and the ring of equal pages close on the
             // page itself.
             EXPECT_EQ(a.Pages->Next, a.Pages);
             EXPECT_EQ(a.Pages->NextEqual, a.Pages);
             ASSERT_NE(a.Pages->Items, nullptr);
             EXPECT_EQ(a.Pages->Items->Code, 1);
             // The item reaches the same text by two ways: directly through array A1, and through
             // format F1, which names A1.
             EXPECT_EQ(Text(a.Pages->Items->Texts), QStringLiteral("a"));
             EXPECT_EQ(Text(a.Pages->Items->Formats->Texts), QStringLiteral("a"));
             // The page header names one array, so there is a title but no subtitle.
             EXPECT_EQ(a.Pages->SubTitles, nullptr);
             EXPECT_EQ(Text(a.DeptTexts), QStringLiteral("a"));
             // The file sets no alignment and no status line, so these are the values the reader
             // starts from.
             EXPECT_EQ(a.ValueAlign, 3);
             EXPECT_EQ(a.StatusPage, 255);
             EXPECT_EQ(a.StatusLine, 255);
         }},
        {"keywords, labels and references in lower case",
         AdfBytes("#txt #tgb\nt1 'a'\n#ary\na1 T1\n#frm\nf1 A1\n#dep a1\n#p0 a1\n#c1 A1 f1\n"), {}},
        {"tabs separate tokens", AdfBytes("#TXT\t#TGB\nT1\t'a'\n#ARY\nA1\tT1\n#FRM\nF1\tA1\n#DEP\tA1\n#P0\tA1\n#C1\tA1\tF1\n"),
         {}},
        {"the first language code with a column wins",
         AdfBytes("#TXT #TGB #TNL\nT1 'en' 'nl'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0), {},
         [](const TAfd &a) { EXPECT_EQ(FirstTitle(a), QStringLiteral("nl")); },
         {QStringLiteral("NL"), QStringLiteral("GB"), QString()}},
        {"an alternative language when the first has no column",
         AdfBytes("#TXT #TGB\n #TNL\nT1 'en'\n 'nl'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n#P0 A1\n#C1 A1 F1\n"), {},
         [](const TAfd &a) { EXPECT_EQ(FirstTitle(a), QStringLiteral("nl")); },
         {QStringLiteral("FR"), QString(), QStringLiteral("NL")}},
        {"language codes compare without case",
         AdfBytes("#TXT #TGB #Tde\nT1 'en' 'de'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0), {},
         [](const TAfd &a) { EXPECT_EQ(FirstTitle(a), QStringLiteral("de")); },
         {QStringLiteral("de"), QString(), QString()}},
        {"no language match warns at the first label and takes column 0",
         AdfBytes("#TXT #TGB #TNL\nT1 'en' 'nl'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0), {{4, 2, 1}},
         [](const TAfd &a) { EXPECT_EQ(FirstTitle(a), QStringLiteral("en")); },
         {QStringLiteral("FR"), QString(), QString()}},
        {"Yes to the language warning stops",
         AdfBytes("#TXT #TGB\nT1 'en'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0), {{4, 2, 1}},
         [](const TAfd &a) { EXPECT_EQ(a.Pages, nullptr); }, {QStringLiteral("FR"), QString(), QString()}, true},
        {"without headers one text per label", AdfBytes("#TXT\nT1 'only'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0),
         {{4, 2, 1}}, [](const TAfd &a) { EXPECT_EQ(FirstTitle(a), QStringLiteral("only")); }},
        {"a label with too few texts", AdfBytes("#TXT #TGB #TNL #TDE\nT1 'a' 'b'\nT2 'c' 'd' 'e'\n"), {{16, 3, 1}}},
        {"an extra text after a complete label", AdfBytes("#TXT #TGB\nT1 'a' 'b'\n"), {{16, 2, 10}}},
        {"unknown option among the headers", AdfBytes("#TXT #TGB #X\n"), {{11, 1, 11}}},
        {"language header of the wrong length", AdfBytes("#TXT #TGBR\n"), {{15, 1, 6}}},
        {"a section right after the headers", AdfBytes("#TXT #TGB\n#ARY\n"), {{16, 2, 1}}},
        {"a reference before any section", AdfBytes("#TXT\n"
                                                    " T1\n"),
         {{4, 2, 2}, {16, 2, 2}}},
        {"the first token must open the texts", AdfBytes("#ARY\n"), {{16, 1, 1}}},
        {"brackets become characters 17 and 18",
         AdfBytes("#TXT #TGB\nT1 'Temp [value] C'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0), {},
         [](const TAfd &a) {
             // The hexadecimal escapes end where they should only because v and the blank are not
             // hexadecimal digits. A text starting with a letter from a to f would be drawn into
             // the escape.
             EXPECT_EQ(FirstTitle(a), QString::fromUtf16(u"Temp \x11value\x12 C"));
         }},
        {"a bracket left open", AdfBytes("#TXT #TGB\nT1 'a [b'\n"), {{8, 2, 10}}},
        {"a second bracket ends the text", AdfBytes("#TXT #TGB\nT1 'a [b] c [d]'\n"), {{16, 2, 13}}},
        {"backslash makes a quote literal; missing closing quote runs to the line end",
         AdfBytes("#TXT #TGB\nT1 'it\\'s\nT2 'ab\\\n#ARY\nA1 T1 T2\n#FRM\nF1 A1\n#DEP A1\n#P0 A1\n#C1 A1 F1\n"), {},
         [](const TAfd &a) {
             // The escaped quote does not close the text, so it runs on to the end of the line.
             EXPECT_EQ(FirstTitle(a), QStringLiteral("it's"));
             // The backslash is the last character of its line, has nothing to make literal and is
             // dropped.
             EXPECT_EQ(Text(a.Pages->Titles->Next), QStringLiteral("ab"));
         }},
        {"texts keep their case and any character",
         AdfBytes("#TXT #TGB\nT1 'Gr\xC3\xBC\xC3\x9F\xF0\x9F\x98\x80 x'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0), {},
         [](const TAfd &a) { EXPECT_EQ(FirstTitle(a), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\xF0\x9F\x98\x80 x")); }},
        {"columns count characters, not bytes", AdfBytes("#TXT #TGB\nT1 '\xC3\xA9\xC3\xA9' 'x'\n"), {{16, 2, 11}}},
        {"a backslash before a character of several bytes",
         AdfBytes("#TXT #TGB\nT1 '\\\xE2\x82\xAC\\[x'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0), {},
         [](const TAfd &a) { EXPECT_EQ(FirstTitle(a), QString::fromUtf8("\xE2\x82\xAC[x")); }},
        {"a long plain text is kept whole",
         AdfBytes(("#TXT #TGB\nT1 '" + std::string(200, 'k') + "'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0).c_str()), {},
         [](const TAfd &a) { EXPECT_EQ(FirstTitle(a), QString(200, u'k')); }},
        {"a label with a character outside the word range", AdfBytes("#TXT #TGB\nT\xC3\x84 'a'\n"), {{8, 2, 2}}},
        {"'!' only starts a comment in column 1", AdfBytes("! note\n#TXT #TGB\nT1 'a' !note\n"), {{8, 3, 8}}},
        {"a text label defined twice", AdfBytes("#TXT #TGB\nT1 'a'\nT1 'b'\n"), {{9, 3, 1}}},
        {"an array label defined twice", AdfBytes("#TXT #TGB\nT1 'a'\n#ARY\nA1 T1\nA1 T1\n"), {{9, 5, 1}}},
        {"a format label defined twice", AdfBytes("#TXT #TGB\nT1 'a'\n#ARY\nA1 T1\n#FRM\nF1 A1\nF1 A1\n"),
         {{9, 7, 1}}},
        {"labels must be defined before use", AdfBytes("#TXT #TGB\nT1 'a'\n#ARY\nA1 T2\n"), {{10, 4, 4}}},
        {"a format names only arrays", AdfBytes("#TXT #TGB\nT1 'a'\n#ARY\nA1 T1\n#FRM\nF1 T1\n"), {{10, 6, 4}}},
        {"an item names a format, not an array", AdfBytes(HEAD "#P0 A1\n#C1 A1 A1\n"), {{10, 9, 8}}},
        {"arrays and formats take several entries in order",
         AdfBytes("#TXT #TGB\nT1 'a'\nT2 'b'\n#ARY\nA1 T1\n T2 T1\nA2 T2\n#FRM\nF1 A2 A1\n#DEP A1\n#P0 A1\n#C1 A1 F1\n"),
         {},
         [](const TAfd &a) {
             // Array A1 continues on an indented line, so its entries are T1, T2 and T1 in that
             // order.
             const TText *t = a.Pages->Titles;
             EXPECT_EQ(Text(t) + Text(t->Next) + Text(t->Next->Next), QStringLiteral("aba"));
             EXPECT_EQ(t->Next->Next->Next, nullptr);
             const TForma *f = a.Pages->Items->Formats;
             // The format names A2 before A1, and its list keeps that order instead of the order
             // of definition.
             EXPECT_EQ(Text(f->Texts), QStringLiteral("b"));
             EXPECT_EQ(f->Next->Texts, a.Pages->Titles); // shared, not copied
             EXPECT_EQ(f->Next->Next, nullptr);
             // The first and third node are different nodes, as the list goes on between them, but
             // they point to one string for T1. Code that releases strings must therefore not do
             // so once per node.
             EXPECT_EQ(t->Text, t->Next->Next->Text);
         }},
        {"department alignment", AdfBytes("#TXT #TGB\nT1 'a'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1 #D7\n #D5\n" PAGE0),
         {}, [](const TAfd &a) { EXPECT_EQ(a.ValueAlign, 5); }},
        {"department alignment without digits is 0", AdfBytes("#TXT #TGB\nT1 'a'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1 #D\n" PAGE0), {},
         [](const TAfd &a) { EXPECT_EQ(a.ValueAlign, 0); }},
        {"department alignment 8", AdfBytes("#TXT #TGB\nT1 'a'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1 #D8\n"), {{15, 7, 9}}},
        {"unknown department option", AdfBytes("#TXT #TGB\nT1 'a'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1 #DX\n"), {{11, 7, 9}}},
        {"page numbers ascend", AdfBytes(HEAD PAGE0 "#P5 A1 A1\n#C1 A1 F1\n#P99 A1\n#C1 A1 F1\n"), {},
         [](const TAfd &a) {
             // Numbers may leave gaps as long as they rise: 0, 5, 99.
             EXPECT_EQ(a.Pages->Next->PageNr, 5);
             // Page 5 names A1 twice, so title and subtitle are the same list.
             EXPECT_EQ(a.Pages->Next->SubTitles, a.Pages->Next->Titles);
             // One step back from the first page is the last one, and its Next closes the ring.
             EXPECT_EQ(a.Pages->Prev->PageNr, 99);
             EXPECT_EQ(a.Pages->Prev->Next, a.Pages);
             EXPECT_EQ(PageCount(&a), 3);
         }},
        {"leading zeros in numbers", AdfBytes(HEAD "#P007 A1\n#C0012 A1 F1\n"), {},
         [](const TAfd &a) {
             // Leading zeros do not count towards the value and do not make the number octal: 0012
             // is 12.
             EXPECT_EQ(a.Pages->PageNr, 7);
             EXPECT_EQ(a.Pages->Items->Code, 12);
         }},
        {"the same page number twice", AdfBytes(HEAD "#P5 A1\n#C1 A1 F1\n#P5 A1\n#C1 A1 F1\n"), {{12, 10, 1}}},
        {"a lower page number", AdfBytes(HEAD "#P5 A1\n#C1 A1 F1\n#P4 A1\n"), {{12, 10, 1}}},
        {"page 100", AdfBytes(HEAD "#P100 A1\n"), {{12, 8, 1}}},
        {"a page header that is not a page", AdfBytes(HEAD "#C1 A1\n"), {{16, 8, 1}}},
        {"code 0", AdfBytes(HEAD "#P0 A1\n#C0 A1 F1\n"), {{13, 9, 1}}},
        {"code 100", AdfBytes(HEAD "#P0 A1\n#C100 A1 F1\n"), {{13, 9, 1}}},
        {"the same code twice", AdfBytes(HEAD "#P0 A1\n#C5 A1 F1\n#C5 A1 F1\n"), {{13, 10, 1}}},
        {"codes restart on each page", AdfBytes(HEAD PAGE0 "#P1 A1\n#C1 A1 F1\n#C99 A1 F1\n"), {},
         [](const TAfd &a) {
             // Code 1 was already used on page 0, yet it is accepted here because codes only have
             // to rise within a page.
             const TData *d = a.Pages->Next->Items;
             EXPECT_EQ(d->Code, 1);
             EXPECT_EQ(d->Next->Code, 99);
             // Items form a ring like the pages do: two steps forward from the first of two items
             // lead back to it.
             EXPECT_EQ(d->Next->Next, d);
             EXPECT_EQ(d->Prev->Code, 99);
         }},
        {"a number of eight digits is no number", AdfBytes(HEAD PAGE0 "#C12345678 A1 F1\n"), {{16, 10, 1}}},
        {"a page without items", AdfBytes(HEAD "#P0 A1\n#P1 A1\n"), {{16, 9, 1}}},
        {"equal pages ring", AdfBytes(HEAD "#P3 A1\n#C1 A1 F1\n#P7 A1 #P3\n#C1 A1 F1\n#P9 A1 #P7\n#C1 A1 F1\n"), {},
         [](const TAfd &a) {
             // Page 7 names page 3 and page 9 names page 7, so each new page is joined behind the
             // highest one so far. The next row names page 3 again instead of page 7 and is
             // refused.
             EXPECT_EQ(EqualRing(Page(a, 3)), QStringLiteral("3 7 9"));
             EXPECT_EQ(EqualRing(Page(a, 9)), QStringLiteral("9 3 7"));
         }},
        {"an equal page must name the highest page of its ring",
         AdfBytes(HEAD "#P3 A1\n#C1 A1 F1\n#P7 A1 #P3\n#C1 A1 F1\n#P9 A1 #P3\n"), {{12, 12, 8}}},
        {"an equal page names a lower page", AdfBytes(HEAD "#P3 A1\n#C1 A1 F1\n#P7 A1 #P7\n"), {{12, 10, 8}}},
        {"an equal page names a missing page", AdfBytes(HEAD "#P3 A1\n#C1 A1 F1\n#P7 A1 #P4\n"), {{14, 10, 8}}},
        {"a page joins one ring only", AdfBytes(HEAD "#P3 A1\n#C1 A1 F1\n#P4 A1\n#C1 A1 F1\n#P7 A1 #P3 #P4\n"),
         {{12, 12, 12}}},
        {"page options", AdfBytes(HEAD "#P0 A1 #F\n #I\n#C1 A1 F1\n#P1 A1 A1 #I\n#C1 A1 F1\n"), {},
         [](const TAfd &a) {
             // The second option stands on an indented line and still belongs to the page header
             // before it.
             EXPECT_EQ(a.Pages->TransOpts.toByte(), (1u << cv::toFixedPage) | (1u << cv::toInstallerPage));
             // Page 1 has only its own option; nothing carries over from page 0.
             EXPECT_EQ(a.Pages->Next->TransOpts.toByte(), 1u << cv::toInstallerPage);
         }},
        {"unknown page option", AdfBytes(HEAD "#P0 A1 #R\n"), {{11, 8, 8}}},
        {"long page option", AdfBytes(HEAD "#P0 A1 #F5\n"), {{16, 8, 8}}},
        {"item options", AdfBytes(HEAD "#P0 A1\n#C1 A1 F1 #R #U\n #T #V #I\n#C2 A1 F1 #N #S255 #@65535 #S #@ #X\n"), {},
         [](const TAfd &a) {
             const TData *d = a.Pages->Items;
             // The five options of the first item, two on its line and three on the next, set five
             // bits: 0x3E is bits 1 to 5.
             EXPECT_EQ(d->TransOpts.toByte(), 0x3E);
             // Without options of their own, the extra rows and the position stay 0.
             EXPECT_EQ(d->ExtraRows, 0);
             EXPECT_EQ(d->At, 0);
             EXPECT_EQ(d->Next->TransOpts.toByte(), 0);
             // 255 and 65535 are the highest values accepted; rows below show that 256 and 65536
             // are refused. The options without a number that follow do not overwrite them.
             EXPECT_EQ(d->Next->ExtraRows, 255);
             EXPECT_EQ(d->Next->At, 65535);
             // The options of the second item make it the status line: page 0, item 2.
             EXPECT_EQ(a.StatusPage, 0);
             EXPECT_EQ(a.StatusLine, 2);
         }},
        {"S 0", AdfBytes(HEAD "#P0 A1\n#C1 A1 F1 #S0\n"), {{15, 9, 11}}},
        {"S 256", AdfBytes(HEAD "#P0 A1\n#C1 A1 F1 #S256\n"), {{15, 9, 11}}},
        {"S followed by a letter", AdfBytes(HEAD "#P0 A1\n#C1 A1 F1 #SX\n"), {{11, 9, 11}}},
        {"@ 0", AdfBytes(HEAD "#P0 A1\n#C1 A1 F1 #@0\n"), {{15, 9, 11}}},
        {"@ 65536", AdfBytes(HEAD "#P0 A1\n#C1 A1 F1 #@65536\n"), {{15, 9, 11}}},
        {"lines the program does not use are skipped",
         AdfBytes(HEAD "#PIC pic.bmp 'x [\n#P0 A1\n#ALARM ! ' [\n#C1 A1 F1\n#B12 \xFF\n#b\n#B1234567 x\n#C2 A1 F1\n"), {},
         [](const TAfd &a) { EXPECT_EQ(a.Pages->Items->Next->Code, 2); }},
        {"#B with eight digits is a keyword", AdfBytes(HEAD PAGE0 "#B12345678\n"), {{16, 10, 1}}},
        {"a line that is not UTF-8 reads as empty",
         AdfBytes(HEAD PAGE0 "#C2 \xC3\n#C3 \xC0\xAF\n#C4 \xED\xA0\x80\n#C5 A1 F1\n"), {},
         [](const TAfd &a) { EXPECT_EQ(a.Pages->Items->Next->Code, 5); }},
        {"CR LF ends lines and Ctrl-Z ends the file",
         AdfBytes("#TXT #TGB\r\nT1 'a'\r\n#ARY\r\nA1 T1\r\n#FRM\r\nF1 A1\r\n#DEP A1\r\n#P0 A1\r\n#C1 A1 F1\r\n\x1A#X\n"), {}},
        {"a carriage return alone is no line end", AdfBytes(HEAD "#P0 A1\r#C1 A1 F1\n"), {{8, 8, 7}}},
        {"a line of 254 bytes is read whole",
         AdfBytes((HEAD PAGE0 "#C2 A1 F1 " + std::string(244, ' ') + "\n").c_str()), {}},
        {"a line of 255 bytes", AdfBytes((HEAD PAGE0 "#C2 A1 F1 " + std::string(245, ' ') + "\n").c_str()),
         {{8, 10, 255}}},
        {"the long line's column counts characters",
         AdfBytes((HEAD PAGE0 "! " + Repeat("\xC3\xA9", 130) + "\n").c_str()), {{8, 10, 129}}},
        {"an empty file", QByteArray(), {{7, 0, 0}}},
        {"only the byte-order mark", AdfBytes(""), {{7, 0, 0}}},
        {"the file ends before the first code", AdfBytes(HEAD "#P0 A1\n"), {{7, 8, 0}}},
        {"the file ends in the texts", AdfBytes("#TXT #TGB\nT1 'a'\n"), {{7, 2, 0}}},
        {"unused labels are reported after the whole file, in order",
         AdfBytes("#TXT #TGB\nT1 'a'\nT3 'c'\nT2 'b'\n#ARY\nA1 T1\nA2 T1\n#FRM\nF1 A1\nF2 A1\n#DEP A1\n#P0 A1\n#C1 A1 F1\n"),
         {{1, 13, 0}, {1, 13, 0}, {2, 13, 0}, {3, 13, 0}},
         [](const TAfd &a) { EXPECT_NE(a.Pages, nullptr); }},
        {"Yes to an unused label still shows the others",
         AdfBytes("#TXT #TGB\nT1 'a'\nT2 'b'\n#ARY\nA1 T1\nA2 T1\n#FRM\nF1 A1\n#DEP A1\n#P0 A1\n#C1 A1 F1\n"),
         {{1, 11, 0}, {2, 11, 0}}, nullptr, kGB, true},
    };
}

TEST(AdfParser, Table)
{
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new sink and a new description for each row keep messages and pages of one row out of
        // the next.
        RecordingMessages msgs;
        msgs.answerYes = c.answerYes;
        TAfd afd;
        // The path is only handed on for the messages; the bytes to read come from the row.
        ParseDescription(c.file, WideToWSmall(u"/adf/case.adf8"), &afd, c.languages, msgs);
        // Comparing whole lists also catches a missing message, an extra one and a wrong order.
        std::vector<std::tuple<int, int, int>> got, want;
        for (const ShownMessage &m : msgs.shown)
            got.emplace_back(m.code, m.line, m.column);
        for (const Expect &e : c.messages)
            want.emplace_back(e.code, e.line, e.column);
        EXPECT_EQ(got, want);
        // HasFatalFailure covers the whole test so far, not just this row. After a failed ASSERT
        // in one check, the checks of later rows are skipped, while their messages are still
        // compared.
        if (c.check && !::testing::Test::HasFatalFailure())
            c.check(afd);
    }
}

TEST(AdfParser, MessagesCarryTheToken)
{
    // Labels and options are reported in upper case even when the file has them in lower case,
    // whereas a quoted text comes back as written and without its quotes.
    struct {
        const char *file;
        const char16_t *token;
    } cases[] = {
        {"#TXT #TGB\nT1 'a'\nt1 'b'\n", u"T1"},            // upper-cased label
        {HEAD "#P0 A1 #p4x\n", u"#P4X"},                   // option
        {"#TXT #TGB\nT1 'a' 'Tail text'\n", u"Tail text"}, // quoted text keeps its case
        {"#TXT #TGB\nT1 'a'\nT2 'b'\n#ARY\nA1 T1\n#FRM\nF1 A1\n#DEP A1\n" PAGE0, u"T2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        RecordingMessages msgs;
        TAfd afd;
        ParseDescription(AdfBytes(c.file), WideToWSmall(u"p"), &afd, kGB, msgs);
        // Ends the test unless there is exactly one message, since the lines below read the first
        // entry.
        ASSERT_EQ(msgs.shown.size(), 1u);
        EXPECT_EQ(msgs.shown[0].token, QString::fromUtf16(c.token));
        EXPECT_EQ(msgs.paths[0], QStringLiteral("p"));
    }
}

// Nothing else runs while a description is read: a queued call (a set-up
// timer, a link reply) waits until the parse is over.
TEST(AdfParser, NoEventsRunDuringTheParse)
{
    const QByteArray file = cvtest::readAll(cvtest::dataPath(QStringLiteral("adf/boiler.adf8")));
    ASSERT_FALSE(file.isEmpty());
    bool ran = false;
    // Receives the queued call. Should the test end early, the call is dropped together with this
    // object.
    QObject context;
    // A queued call only posts an event, even within one thread, so it runs when events are next
    // processed and not here.
    QMetaObject::invokeMethod(&context, [&] { ran = true; }, Qt::QueuedConnection);
    RecordingMessages msgs;
    TAfd afd;
    ParseDescription(file, WideToWSmall(u"boiler.adf8"), &afd, kGB, msgs);
    // Would be true if the reader processed events on its way. The check must come before the
    // processEvents call below.
    EXPECT_FALSE(ran);
    EXPECT_NE(afd.Pages, nullptr);
    // Shows that the call was really waiting; without this the check above would also pass if
    // nothing had been posted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST(AdfParser, ResetsTheDescriptionBeforeReading)
{
    TAfd afd;
    // Values that differ from the starting ones, so that a missing reset is noticed.
    afd.StatusPage = afd.StatusLine = 7;
    afd.ValueAlign = 1;
    RecordingMessages msgs;
    // The file ends right after its first keyword. No option can have set the values below, so
    // they must come from the reset.
    ParseDescription(AdfBytes("#TXT"), WideToWSmall(u"p"), &afd, kGB, msgs);
    EXPECT_EQ(afd.StatusPage, 255);
    EXPECT_EQ(afd.StatusLine, 255);
    EXPECT_EQ(afd.ValueAlign, 3);
    EXPECT_EQ(afd.Pages, nullptr);
}

// The sample description: every section, three languages, equal pages.
TEST(AdfParser, SampleBoiler)
{
    const QByteArray file = cvtest::readAll(cvtest::dataPath(QStringLiteral("adf/boiler.adf8")));
    ASSERT_FALSE(file.isEmpty());
    // In the third case the file has no FR column, so the second code decides, and its lower case
    // does not matter. The German text is split in the source because the c after the last escape
    // would otherwise be read as one more hexadecimal digit.
    struct {
        TLanguageCodes langs;
        const char *dept;
        const char *returnText;
        const char *on;
        const char *sunday;
    } cases[] = {
        {{QStringLiteral("GB"), {}, {}}, "Boiler house", "Return temperature [.]", "On", "Su"},
        {{QStringLiteral("NL"), QStringLiteral("GB"), {}}, "Ketelhuis", "Retourtemperatuur [.]", "Aan", "Zo"},
        {{QStringLiteral("FR"), QStringLiteral("de"), QStringLiteral("GB")},
         "Kesselhaus",
         "R\xC3\xBC"
         "cklauftemperatur [.]",
         "Ein",
         "So"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dept);
        RecordingMessages msgs;
        TAfd afd;
        ParseDescription(file, WideToWSmall(u"boiler.adf8"), &afd, c.langs, msgs);
        // No message at all also means that no label is unused and that a language was found.
        EXPECT_TRUE(msgs.shown.empty());
        ASSERT_NE(afd.Pages, nullptr);
        EXPECT_EQ(Text(afd.DeptTexts), QString::fromUtf8(c.dept));
        QString pages;
        const TPagE *p = afd.Pages;
        do {
            // Each number is followed by a blank, which is why the expected text ends with one.
            pages += QString::number(p->PageNr) + u' ';
            p = p->Next;
        } while (p != afd.Pages);
        EXPECT_EQ(pages, QStringLiteral("0 1 10 11 12 20 90 "));
        EXPECT_EQ(afd.ValueAlign, 2);
        EXPECT_EQ(afd.StatusPage, 0);
        EXPECT_EQ(afd.StatusLine, 1);
        EXPECT_TRUE(afd.Pages->TransOpts.contains(cv::toFixedPage));
        const TData *ret = afd.Pages->Items->Next->Next;
        EXPECT_EQ(ret->Code, 3);
        // The expected texts have brackets as in the description file, so the characters 17 and 18
        // are turned back before comparing.
        EXPECT_EQ(Text(ret->Texts).replace(QChar(17), u'[').replace(QChar(18), u']'), QString::fromUtf8(c.returnText));
        EXPECT_TRUE(ret->TransOpts.contains(cv::toReadOnly));
        EXPECT_TRUE(ret->TransOpts.contains(cv::toDashes));
        EXPECT_EQ(ret->Next->Code, 5);
        EXPECT_EQ(ret->Next->ExtraRows, 1);
        // Settings are writable; the mode line reloads the others.
        EXPECT_EQ(GetDataOptions(&afd, 1, 1).toByte(), 1u << cv::toReloadOthers);
        EXPECT_EQ(GetDataOptions(&afd, 1, 3).toByte(), (1u << cv::toReloadOthers) | (1u << cv::toByteValue));
        // Started from page 11, the walk reaches 12 and then closes at 10, so the ring itself runs
        // 10, 11, 12.
        EXPECT_EQ(EqualRing(Page(afd, 11)), QStringLiteral("11 12 10"));
        // A page without equal pages is a ring of its own, so code that walks the ring needs no
        // special case.
        EXPECT_EQ(EqualRing(Page(afd, 20)), QStringLiteral("20"));
        EXPECT_EQ(Text(Page(afd, 12)->SubTitles), QStringLiteral(" 3"));
        EXPECT_TRUE(Page(afd, 90)->TransOpts.contains(cv::toInstallerPage));
        // Formats: the state line has two entries, the second is on/off.
        const TForma *f = afd.Pages->Items->Formats;
        // The next line reads through this pointer, so a missing second format has to end the test
        // here.
        ASSERT_NE(f->Next, nullptr);
        EXPECT_EQ(Text(TextAt(f->Next->Texts, 1)), QString::fromUtf8(c.on));
        EXPECT_EQ(Page(afd, 20)->Items->At, 1);
        // One step back from the first item is the last item of the page.
        EXPECT_EQ(Page(afd, 20)->Items->Prev->ExtraRows, 2);
        // An index past the end takes the last text.
        EXPECT_EQ(Text(TextAt(Page(afd, 20)->Items->Prev->Formats->Texts, 99)), QString::fromUtf8(c.sunday));
    }
}

// Each malformed sample stops with its error where it was made.
TEST(AdfParser, MalformedSamples)
{
    struct {
        const char *file;
        int code;
        int line;
        int column;
    } cases[] = {
        {"pump_wrong_eof.adf8", 7, 21, 0},
        {"pump_wrong_forward.adf8", 10, 12, 10},
        {"pump_wrong_bracket.adf8", 8, 6, 20},
        {"boiler_wrong_order.adf8", 12, 101, 1},
        {"boiler_wrong_equal.adf8", 12, 114, 37},
        {"mixer_wrong_label.adf8", 9, 5, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray file = cvtest::readAll(cvtest::dataPath(QStringLiteral("adf/") + QString::fromUtf8(c.file)));
        ASSERT_FALSE(file.isEmpty());
        RecordingMessages msgs;
        TAfd afd;
        ParseDescription(file, WideToWSmall(u"x"), &afd, kGB, msgs);
        // An error ends the reading, so just one message may arrive. A different count ends the
        // whole test, and the samples after it are not tried.
        ASSERT_EQ(msgs.shown.size(), 1u);
        EXPECT_EQ(msgs.shown[0].code, c.code);
        EXPECT_EQ(msgs.shown[0].line, c.line);
        EXPECT_EQ(msgs.shown[0].column, c.column);
    }
}

TEST(AdfParser, GoodSamplesParseClean)
{
    for (const char *name : {"boiler.adf8", "pump.adf8", "pump.b.adf8", "mixer.adf8"}) {
        SCOPED_TRACE(name);
        RecordingMessages msgs;
        TAfd afd;
        // Only one language is given. A sample without a column for it would warn at its first
        // label, so the empty message list also shows that each sample has that column.
        ParseDescription(cvtest::readAll(cvtest::dataPath(QStringLiteral("adf/") + QString::fromUtf8(name))),
                         WideToWSmall(u"x"), &afd, {QStringLiteral("NL"), {}, {}}, msgs);
        EXPECT_TRUE(msgs.shown.empty());
        EXPECT_NE(afd.Pages, nullptr);
    }
}

} // namespace
