// TQxStrings: value access by line index.
#include "app/QxClasses.h"
#include "tests/support/SupportQStringPrinter.h"

#include <gtest/gtest.h>

TEST(QxStrings, ValueByIndex)
{
    // Cases line up with list lines index for index. "a=b=c" splits at its first '=', so the value
    // is "b=c" and SetValue keeps the name "a", giving "a=x". A line without '=' reads whole as
    // its value, yet SetValue turns it into the name "abc" with the value "x".
    struct Case
    {
        const char* Line;
        const char* Value;    // GetValue
        const char* AfterSet; // the line after SetValue("x")
    } cases[] = {
        {"a=b=c", "b=c", "a=x"},   {"abc", "abc", "abc=x"}, {"a=", "", "a=x"},
        {"=abc", "abc", "=abc=x"}, {"", "", "=x"},
    };
    TQxStrings list;
    int object = 0;
    for (const Case& c : cases)
        list.Add(c.Line, &object);
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.GetValue(i), cases[i].Value) << cases[i].Line;
        list.SetValue(i, "x");
        EXPECT_EQ(list.Strings(i), cases[i].AfterSet) << cases[i].Line;
        EXPECT_EQ(list.Objects(i), &object);
    }
}

TEST(QxStrings, IndexOutsideTheListRaises)
{
    TQxStrings list;
    list.Add("a=b");
    // Index 1 is one past the single line. Reading index 0 afterwards shows that the raising calls
    // left the list unchanged.
    EXPECT_THROW(list.GetValue(1), EStringListError);
    EXPECT_THROW(list.SetValue(-1, "x"), EStringListError);
    EXPECT_THROW(list.Strings(5), EStringListError);
    EXPECT_EQ(list.Strings(0), "a=b");
}
