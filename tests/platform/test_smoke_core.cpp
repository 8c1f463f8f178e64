#include "Createable.h"
#include "KoString.h"
#include "Exception.h"
#include "Exceptions.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace korvane;

namespace {
struct Probe : Createable {
    static int alive;
    Probe() { ++alive; }
    ~Probe() override { --alive; }
};
int Probe::alive = 0;
}

TEST(Createable, DiesAtLastRelease) {
    Probe* p = new Probe;
    EXPECT_EQ(p->_get_nRefCount(), 0);
    p->AddRef();
    p->AddRef();
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(Probe::alive, 1);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(Probe::alive, 0);
    {
        Ref<Probe> r(new Probe);
        Ref<Probe> r2 = r;
        EXPECT_EQ(r->_get_nRefCount(), 2);
    }
    EXPECT_EQ(Probe::alive, 0);
}

TEST(KoString, StreamRoundTripAndCutShort) {
    std::stringstream ss;
    KoString a("hello"), b;
    ss << a;
    ss >> b;
    EXPECT_EQ(b, "hello");
    std::string bytes = ss.str();
    std::istringstream cut(bytes.substr(0, bytes.size() - 1));
    try {
        cut >> b;
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e._get_nException(), 402);
    }
    // A length far beyond the stream must not allocate it.
    std::istringstream huge(std::string("\xff\xff\xff\x7f" "abc", 7));
    EXPECT_THROW(huge >> b, Exception);
}
