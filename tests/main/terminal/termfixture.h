/*
 * Builds small description structures for tests from the bottom up: Texts and Formats return the
 * heads of linked chains, Item hangs those chains on an item, and Page closes items into a ring.
 * These nodes refer to each other by raw pointers into the ItemStore, so the store must outlive
 * every use of them. LoadSample instead parses a file into a description the caller owns, whose
 * page ring PageOf can search.
 */
#pragma once
// Test helpers: descriptions built in memory or read from the sample files,
// and a fixed-width measure for texts.

#include "main/devicedesc/adfparser.h"
#include "main/devicedesc/afd.h"
#include "main/terminal/termformat.h"
#include "tests/common/testutil.h"

#include <QString>
#include <deque>
#include <memory>
#include <vector>

// Every character is one pixel wide, a blank too: widths are lengths.
inline cv::TextWidth CharWidth()
{
    // QString counts UTF-16 units, so a character outside the basic plane measures two.
    return [](const QString &s) { return int(s.size()); };
}

// Items and their texts held for the length of a test.
class ItemStore {
public:
    // Chains the texts in the order given; an empty list gives nullptr.
    TText *Texts(std::initializer_list<const char16_t *> texts)
    {
        TText *first = nullptr, *prev = nullptr;
        for (const char16_t *t : texts) {
            strings_.push_back(WideToWSmall(t));
            texts_.emplace_back();
            TText &e = texts_.back();
            e.Text = &strings_.back();
            if (prev)
                prev->Next = &e;
            else
                first = &e;
            prev = &e;
        }
        return first;
    }
    TForma *Formats(std::initializer_list<TText *> entries)
    {
        TForma *first = nullptr, *prev = nullptr;
        for (TText *t : entries) {
            formas_.emplace_back();
            TForma &f = formas_.back();
            f.Texts = t;
            if (prev)
                prev->Next = &f;
            else
                first = &f;
            prev = &f;
        }
        return first;
    }
    TData *Item(uint8_t code, TText *texts, TForma *formats, uint8_t extraRows = 0,
                cv::TTranslateOptions opts = {})
    {
        items_.emplace_back();
        TData &d = items_.back();
        d.Code = code;
        d.Texts = texts;
        d.Formats = formats;
        d.ExtraRows = extraRows;
        d.TransOpts = opts;
        return &d;
    }
    // Links items into a page's ring.
    TPagE *Page(uint8_t nr, std::initializer_list<TData *> items, cv::TTranslateOptions opts = {})
    {
        pages_.emplace_back();
        TPagE &p = pages_.back();
        p.PageNr = nr;
        p.TransOpts = opts;
        // The page is a ring of one in both directions; pages from separate calls are not joined.
        p.NextEqual = p.PrevEqual = p.Next = p.Prev = &p;
        std::vector<TData *> v(items);
        for (size_t i = 0; i < v.size(); ++i) {
            v[i]->Next = v[(i + 1) % v.size()];
            // Adding the size before subtracting keeps the unsigned index from wrapping: with
            // three items, item 0 gets (0 + 3 - 1) % 3 = 2. A single item links to itself.
            v[i]->Prev = v[(i + v.size() - 1) % v.size()];
        }
        p.Items = v.empty() ? nullptr : v.front();
        return &p;
    }

private:
    // Deques, because appending never moves existing elements; a growing vector would leave the
    // handed-out pointers dangling.
    std::deque<WSmallString> strings_;
    std::deque<TText> texts_;
    std::deque<TForma> formas_;
    std::deque<TData> items_;
    std::deque<TPagE> pages_;
};

class SilentMessages : public DescriptionMessages {
public:
    bool ShowTranslateError(uint8_t code, const WSmallString &, const WSmallString &, int, int) override
    {
        // True only for a non-zero code that is not a warning.
        return code != 0 && !adf::IsWarning(code);
    }
};

// A sample description read from tests/data/adf.
inline std::unique_ptr<TAfd> LoadSample(const QString &file, uint8_t dept, uint8_t sub)
{
    auto afd = std::make_unique<TAfd>();
    SilentMessages msgs;
    const QByteArray bytes = cvtest::readAll(cvtest::dataPath(QStringLiteral("adf/") + file));
    ParseDescription(bytes, WideToWSmall(file), afd.get(), {QStringLiteral("GB"), {}, {}}, msgs);
    // Set after parsing, so the caller's numbers stand whatever the parser stored.
    afd->DeptNr = dept;
    afd->SubDeptNr = sub;
    return afd;
}

inline TPagE *PageOf(TAfd *afd, int nr)
{
    TPagE *p = afd->Pages;
    if (!p)
        return nullptr;
    // The test comes last because the walk starts on the page that also ends it.
    do {
        if (p->PageNr == nr)
            return p;
        p = p->Next;
    } while (p != afd->Pages);
    return nullptr;
}
