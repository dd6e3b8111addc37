// The description ring, the lookups over it and the message texts.
#include "main/devicedesc/afd.h"
#include "main/devicedesc/descmessages.h"
#include "main/devicedesc/lookups.h"
#include "platform/msgservice.h"
#include "tests/main/devicedesc/recorder.h"

#include <gtest/gtest.h>

namespace {

// The ring is global state reached through GetAfdList, so each test has to hand it back empty.
// TearDown does that even when a test stops early on a fatal check.
class Ring : public ::testing::Test {
protected:
    void TearDown() override { FreeAfdList(); }

    // Builds a record on the heap and links it in as the last of the ring. Callers keep the
    // pointer only for comparing and must not delete it. Pages stays null unless the test sets it.
    static TAfd *Add(uint8_t dept, uint8_t sub, const char16_t *shortName, const char16_t *fullName = u"")
    {
        auto *a = new TAfd;
        a->DeptNr = dept;
        a->SubDeptNr = sub;
        a->ShortName = WideToWSmall(shortName);
        a->FullName = WideToWSmall(fullName);
        AppendAfd(a);
        return a;
    }
};

// "Untitled" is the short name a new record starts with, so searching for it shows that an empty
// ring holds no default record.
TEST_F(Ring, EmptyRing)
{
    EXPECT_EQ(GetAfdList(), nullptr);
    EXPECT_FALSE(AfdExists(0, 0));
    EXPECT_EQ(FindAfdByName(WideToWSmall(u"Untitled"), false), nullptr);
    EXPECT_EQ(FindAfd(0, 0), nullptr);
    EXPECT_EQ(AfdCount(), 0);
    FreeAfdList(); // harmless on an empty ring
}

TEST_F(Ring, NewRecordDefaults)
{
    TAfd a;
    EXPECT_EQ(WSmallToWide(a.ShortName), QStringLiteral("Untitled"));
    EXPECT_EQ(a.FullName.Length(), 0);
    EXPECT_EQ(a.StatusPage, 0);
    EXPECT_EQ(a.ValueAlign, 0);
    EXPECT_EQ(a.Pages, nullptr);
    TPagE p;
    EXPECT_TRUE(p.TransOpts.empty());
    EXPECT_FALSE(p.UnlistedWarned);
}

// A ring of one is already closed in both directions, so code following the links meets no null.
TEST_F(Ring, OneDescriptionPointsToItself)
{
    TAfd *a = Add(1, 0, u"ONE");
    EXPECT_EQ(GetAfdList(), a);
    EXPECT_EQ(a->Next, a);
    EXPECT_EQ(a->Prev, a);
    EXPECT_EQ(AfdCount(), 1);
}

// The short name "A" and the department number 2 each occur twice on purpose, so the lookups below
// have to tell the records apart.
TEST_F(Ring, AppendKeepsLoadOrderAndLinks)
{
    TAfd *a = Add(1, 0, u"A", u"A.FULL");
    TAfd *b = Add(2, 0, u"B");
    TAfd *c = Add(2, 1, u"A", u"A.OTHER");
    EXPECT_EQ(GetAfdList(), a);
    EXPECT_EQ(a->Next, b);
    EXPECT_EQ(b->Next, c);
    EXPECT_EQ(c->Next, a);
    EXPECT_EQ(a->Prev, c);
    EXPECT_EQ(c->Prev, b);
    EXPECT_EQ(AfdCount(), 3);

    // Both numbers must match: 2/1 is c, while department 1 exists only with sub number 0.
    EXPECT_TRUE(AfdExists(2, 1));
    EXPECT_FALSE(AfdExists(1, 1));
    EXPECT_EQ(FindAfd(2, 0), b);
    EXPECT_EQ(FindAfd(3, 0), nullptr);
    EXPECT_EQ(FindAfdByName(WideToWSmall(u"A"), false), a); // the first one
    // The flag picks the name compared: true for FullName, false for ShortName.
    EXPECT_EQ(FindAfdByName(WideToWSmall(u"A.OTHER"), true), c);
    EXPECT_EQ(FindAfdByName(WideToWSmall(u"a"), false), nullptr); // exact
    EXPECT_EQ(FindAfdByName(WideToWSmall(u"A."), true), nullptr);  // same length
}

// Pages 1, 4, 6 with 4 and 6 equal; items 2 and 5 on page 4.
struct SmallDescription {
    // The nodes come from this store and the raw pointers below only borrow them, so they are
    // valid only while some owner holds the store.
    std::shared_ptr<TAfdStore> store = std::make_shared<TAfdStore>();
    TPagE *p[3];
    TData *d[2];
    TText *texts;

    explicit SmallDescription(TAfd *afd)
    {
        int nrs[3] = {1, 4, 6};
        for (int i = 0; i < 3; ++i) {
            p[i] = store->NewPage();
            p[i]->PageNr = static_cast<uint8_t>(nrs[i]);
            // Each page starts as its own ring of equals. Page 1 stays that way; pages 4 and 6 are
            // relinked below.
            p[i]->NextEqual = p[i]->PrevEqual = p[i];
        }
        for (int i = 0; i < 3; ++i) {
            // The modulo closes the page ring: for i = 2 the next page is p[0] and the previous
            // one p[1].
            p[i]->Next = p[(i + 1) % 3];
            p[i]->Prev = p[(i + 2) % 3];
        }
        // In a ring of two, the next and the previous are the same other node.
        p[1]->NextEqual = p[1]->PrevEqual = p[2];
        p[2]->NextEqual = p[2]->PrevEqual = p[1];
        for (int i = 0; i < 2; ++i) {
            d[i] = store->NewItem();
            d[i]->Code = static_cast<uint8_t>(i == 0 ? 2 : 5);
        }
        d[0]->Next = d[0]->Prev = d[1];
        d[1]->Next = d[1]->Prev = d[0];
        // Only item 5 gets options, so a result for it cannot be mistaken for that of item 2.
        d[1]->TransOpts << cv::toReadOnly << cv::toDashes;
        p[1]->Items = d[0];
        texts = store->NewText();
        texts->Text = store->NewString();
        *texts->Text = WideToWSmall(u"only");
        afd->Pages = p[0];
        afd->Store = store;
    }
};

TEST_F(Ring, Lookups)
{
    TAfd *a = Add(1, 0, u"HEAT");
    SmallDescription desc(a);
    TAfd *b = Add(2, 0, u"HEAT");
    // Pages is a raw pointer, so Store has to be copied with it: the shared count keeps the pages
    // alive until the last of the two records is gone.
    b->Pages = a->Pages;
    b->Store = a->Store;
    Add(3, 0, u"OTHER");

    // Each option is one bit at the position of its enum value, so two options give two bits
    // joined with OR.
    EXPECT_EQ(GetDataOptions(a, 4, 5).toByte(), (1u << cv::toReadOnly) | (1u << cv::toDashes));
    EXPECT_TRUE(GetDataOptions(a, 4, 3).empty());       // no such item
    EXPECT_TRUE(GetDataOptions(a, 1, 2).empty());       // page without items
    EXPECT_TRUE(GetDataOptions(a, 5, 5).empty());       // no such page
    EXPECT_TRUE(GetDataOptions(nullptr, 4, 5).empty()); // no description
    // Department 3 is in the ring but has no pages, unlike the null description above.
    EXPECT_TRUE(GetDataOptions(FindAfd(3, 0), 4, 5).empty());

    EXPECT_EQ(PageCount(a), 3);
    EXPECT_EQ(PageCount(FindAfd(3, 0)), 0);
    // Two descriptions named HEAT, two pages in the ring of page 4.
    EXPECT_EQ(SameNamePageCount(a, desc.p[1]), 4);
    // Page 1 equals only itself: two descriptions times one page gives 2. OTHER adds nothing.
    EXPECT_EQ(SameNamePageCount(a, desc.p[0]), 2);

    // Past the end takes the last text; an array of one text gives that text.
    EXPECT_EQ(TextAt(desc.texts, 5), desc.texts);
    EXPECT_EQ(WSmallToWide(TextAtString(desc.texts, 0)), QStringLiteral("only"));
    EXPECT_EQ(TextAt(nullptr, 0), nullptr);
    EXPECT_EQ(TextAtString(nullptr, 3).Length(), 0);
}

TEST(DescriptionMessages, Texts)
{
    const QString path = QStringLiteral("/home/u/Adf/BOILER.adf8");
    struct {
        uint8_t code;
        const char *token;
        const char *text;
    } cases[] = {
        {1, "T9", "TXT-label \"T9\" not used."},
        {2, "A9", "ARY-label \"A9\" not used."},
        {3, "F9", "FRM-label \"F9\" not used."},
        {4, "", "No language match found."},
        {5, "", "Error by accessing file."},
        {6, "", "Memory allocation error."},
        {7, "", "Invalid end of file."},
        {8, "", "Syntax error in line: 12:34"},
        {9, "T1", "Label: \"T1\" in line: 12:34 already exist."},
        {10, "T1", "Label: \"T1\" in line 12:34 not found."},
        {11, "#X", "Option: \"#X\" in line: 12:34 is unknown."},
        {12, "#P5", "Pagenumber: \"#P5\" in line: 12:34 is invalid."},
        {13, "#C0", "Codenumber: \"#C0\" in line: 12:34 is invalid."},
        {14, "#P4", "Page: \"#P4\" in line: 12:34 not found."},
        {15, "#S0", "Option: \"#S0\" in line: 12:34 is out of range."},
        {16, "X", "\"X\" in line: 12:34 is unexpected."},
        {17, "", "Internal error"},
        {99, "", "Undocumented error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(adf::MessageText(c.code, path, QString::fromUtf8(c.token), 12, 34),
                  QStringLiteral("Translating file: \"/home/u/Adf/BOILER.adf8\"\n") + QString::fromUtf8(c.text));
    }
}

// Errors show a stop box and cancel the set-up; a warning asks to leave and
// cancels only on Yes.
TEST(DescriptionMessages, BoxesAndCancel)
{
    cv::ScriptedMessageService service;
    // Declared after the service, so it is destroyed first and never outlasts the object it points
    // to.
    cv::ScopedMessageService scope(&service);
    int cancels = 0;
    TranslateErrorBoxes boxes([&] { ++cancels; });
    const WSmallString path = WideToWSmall(u"a.adf8");

    // Code 0 means no error: no box appears and the result is false.
    EXPECT_FALSE(boxes.ShowTranslateError(0, path, {}, 0, 0));
    EXPECT_TRUE(service.shown().isEmpty());

    // The answer must be queued before the call, because the box is answered inside it.
    service.queueAnswer(cv::Btn::No);
    EXPECT_FALSE(boxes.ShowTranslateError(1, path, WideToWSmall(u"T1"), 3, 0));
    ASSERT_EQ(service.shown().size(), 1);
    EXPECT_EQ(service.shown()[0].kind, cv::MsgKind::Warning);
    EXPECT_EQ(service.shown()[0].caption, QStringLiteral("Warning"));
    EXPECT_EQ(service.shown()[0].buttons, cv::Btn::Yes | cv::Btn::No);
    EXPECT_EQ(service.shown()[0].text,
              QStringLiteral("Translating file: \"a.adf8\"\nTXT-label \"T1\" not used.\n\nExit Corvalin?"));
    EXPECT_EQ(cancels, 0);

    // Yes turns the warning into a cancel: the result is true and the callback runs once.
    service.queueAnswer(cv::Btn::Yes);
    EXPECT_TRUE(boxes.ShowTranslateError(4, path, {}, 3, 0));
    EXPECT_EQ(cancels, 1);

    // An error needs no queued answer; its box has only OK, and it cancels regardless.
    EXPECT_TRUE(boxes.ShowTranslateError(8, path, {}, 3, 9));
    ASSERT_EQ(service.shown().size(), 3);
    EXPECT_EQ(service.shown()[2].kind, cv::MsgKind::Error);
    EXPECT_EQ(service.shown()[2].caption, QStringLiteral("Error"));
    EXPECT_EQ(service.shown()[2].buttons, cv::Btn::Ok);
    EXPECT_EQ(service.shown()[2].text, QStringLiteral("Translating file: \"a.adf8\"\nSyntax error in line: 3:9"));
    EXPECT_EQ(cancels, 2);

    // Unattended, a warning takes its default (No) and the run goes on.
    cv::SetUnattended(true);
    EXPECT_FALSE(boxes.ShowTranslateError(2, path, WideToWSmall(u"A1"), 3, 0));
    // The switch is global, so it is set back before other tests run.
    cv::SetUnattended(false);
    EXPECT_EQ(cancels, 2);
}

} // namespace

// A kept text takes only its characters; thousands of them, of every
// length, spread over many chunks and each reads back whole.
TEST(AfdStore, KeptTextsReadBackWhole)
{
    TAfdStore store;
    // Pairs each stored pointer with its expected text. They are compared only after the last
    // insertion, so a string moved or overwritten by later growth would show.
    std::vector<std::pair<WSmallString *, QString>> kept;
    for (int i = 0; i < 6000; ++i) {
        // Lengths run from 0 to 255 and neighbours differ in letter: i = 300 gives 44 times "o".
        // The text dies with each pass, so the store must hold its own copy.
        const QString text(i % 256, QChar(char16_t(u'a' + i % 26)));
        kept.emplace_back(store.KeepText(reinterpret_cast<const char16_t *>(text.utf16()), int(text.size())),
                          text.left(WSmallString::Capacity));
    }
    const QString tooLong(300, u'x');
    WSmallString *cut = store.KeepText(reinterpret_cast<const char16_t *>(tooLong.utf16()), int(tooLong.size()));
    EXPECT_EQ(cut->Length(), WSmallString::Capacity);
    for (const auto &[s, text] : kept) {
        ASSERT_EQ(WSmallToWide(*s), text);
        TText entry;
        entry.Text = s;
        EXPECT_EQ(TextViewAt(&entry, 0), text);
        // Index 3 lies past the single entry, so the last text is returned.
        EXPECT_EQ(WSmallToWide(TextAtString(&entry, 3)), text);
    }
}
