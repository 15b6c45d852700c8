// Parameter blocks, accessors, class descriptors and published interfaces.
#include "host/ClassDesc.h"
#include "host/FunctionPublish.h"
#include "host/Hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An accessor that records every call, turns reads of "level" into
// stored + 100 and hands out its own text for "label".
class RecordingAccessor : public PBAccessor {
public:
    // Works on the value on its way out, so what the block stores is not changed. Ids other than 1
    // and 3 are logged and passed on as they are.
    void Get(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue, Interval&) override {
        log.push_back("get " + std::to_string(id));
        if (id == 1)
            v.i += 100;
        if (id == 3) {
            // The value carries only a pointer, so the text has to live in a member; a local
            // string would be gone when the caller reads it. The next read of "label" overwrites
            // it.
            text = std::string(v.s ? v.s : "") + "!";
            v.s = text.c_str();
        }
    }
    // Logs both the integer and the float field whatever the parameter's type, so a check on an
    // integer write looks only at the start of the entry.
    void Set(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue) override {
        log.push_back("set " + std::to_string(id) + " " + std::to_string(v.i) + " " + std::to_string(v.f));
    }
    std::vector<std::string> log;
    std::string text;
};

// One instance serves all tests and its log keeps growing, so tests clear it before the calls they
// want to compare.
RecordingAccessor accessor;

class TestClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return nullptr; }
    const TCHAR* ClassName() override { return "Test"; }
    SClass_ID SuperClassID() override { return UTILITY_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
    const TCHAR* Category() override { return "Tests"; }
};

// The description is constructed before its descriptor (declaration order
// in this file), the second pair the other way round: both attach.
extern TestClassDesc testClass;
// The ids run from 0 to 3 without a gap, which PropsInterface relies on when it compares a
// function id with the parameter count. The range of "limit" is wholly negative, so clamping a
// positive value gives -1, not 0.
ParamBlockDesc2
    testDesc({.id = 0, .int_name = "parameters", .cd = &testClass, .flags = P_CLASS_PARAMS, .accessor = &accessor},
             {
                 ParamDef::Bool(0, "flag", true),
                 ParamDef::Int(1, "level", 3).Range(0, 10),
                 ParamDef::Float(2, "limit", -50.0f).Range(-1000.0f, -1.0f),
                 ParamDef::String(3, "label", "*_C2"),
             });
TestClassDesc testClass;

TestClassDesc laterClass;
// The reference number 0 matches the single slot that Owner offers, which is where the
// automatically made block is placed.
ParamBlockDesc2 laterDesc({.id = 5, .int_name = "later", .cd = &laterClass, .flags = P_AUTO_CONSTRUCT, .ref_no = 0},
                          {ParamDef::Int(0, "count", 7)});

struct Owner : public ReferenceTarget {
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle r) override {
        // Anything that is not a parameter block, null included, leaves the slot empty.
        if (i == 0)
            pblock = dynamic_cast<IParamBlock2*>(r);
    }
    IParamBlock2* GetParamBlockByID(short id) override { return pblock && pblock->ID() == id ? pblock : nullptr; }
    IParamBlock2* pblock = nullptr;
};

} // namespace

TEST(HostParamBlock, DescriptionsAttachToDescriptorsInEitherOrder) {
    EXPECT_EQ(testDesc.GetClassDesc(), &testClass);
    EXPECT_EQ(testClass.GetParamBlockDescByID(0), &testDesc);
    EXPECT_EQ(laterClass.GetParamBlockDescByID(5), &laterDesc);
    EXPECT_EQ(testClass.NumParamBlockDescs(), 1);
    // Class parameters: one block for the class, made on first use.
    IParamBlock2* pb = testClass.GetParamBlockByID(0);
    ASSERT_NE(pb, nullptr);
    // Lookup by id, lookup by index and the description itself all lead to the same block, so a
    // change made through one is seen through the others.
    EXPECT_EQ(pb, testDesc.ClassParams());
    EXPECT_EQ(testClass.GetParamBlock(0), pb);
    EXPECT_EQ(laterClass.GetParamBlockByID(5), nullptr); // not class parameters
}

TEST(HostParamBlock, ReadsAndWritesGoThroughTheAccessor) {
    IParamBlock2* pb = testDesc.ClassParams();
    // The class block is shared by several tests, so each one restores the defaults before it
    // relies on them.
    pb->ResetAll();
    accessor.log.clear();
    EXPECT_EQ(pb->GetInt(1), 103); // stored 3, adjusted by Get
    EXPECT_STREQ(pb->GetStr(3), "*_C2!");
    EXPECT_EQ(accessor.log, (std::vector<std::string>{"get 1", "get 3"}));

    accessor.log.clear();
    EXPECT_TRUE(pb->SetValue(1, 0, 7));
    // The Stored functions bypass the accessor. GetInt would report 107 here.
    EXPECT_EQ(pb->StoredInt(1), 7);
    ASSERT_EQ(accessor.log.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that ignores the float part of the entry.
    EXPECT_EQ(accessor.log[0].rfind("set 1 7", 0), 0u);
    EXPECT_EQ(pb->LastNotifyParamID(), 1);
}

TEST(HostParamBlock, ValuesAreClampedTypedAndChecked) {
    IParamBlock2* pb = testDesc.ClassParams();
    pb->ResetAll();
    struct Case {
        const char* what;
        ParamID id;
        float set;
        bool asFloat;
        float stored;
    };
    // The limits come from the descriptions above: for "level", 42 is cut to 10 and -5 raised to
    // 0, while 6.6 becomes 7, where plain truncation would give 6.
    const Case cases[] = {
        {"int above range", 1, 42, false, 10},        {"int below range", 1, -5, false, 0},
        {"float in range", 2, -20, true, -20},        {"float above range", 2, 5, true, -1},
        {"float below range", 2, -5e6f, true, -1000}, {"float into int rounds", 1, 6.6f, true, 7},
        {"bool from 5 is 1", 0, 5, false, 1},         {"bool from 0", 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        // The flag selects the overload, so the same table covers integer and float writes to
        // either kind of parameter.
        BOOL ok = c.asFloat ? pb->SetValue(c.id, 0, c.set) : pb->SetValue(c.id, 0, static_cast<int>(c.set));
        EXPECT_TRUE(ok) << c.what;
        // Reads the stored value by the parameter's declared type, not by the type that was
        // written, and avoids the 100 that Get adds to "level".
        float stored =
            pb->GetParameterType(c.id) == TYPE_FLOAT ? pb->StoredFloat(c.id) : static_cast<float>(pb->StoredInt(c.id));
        EXPECT_FLOAT_EQ(stored, c.stored) << c.what;
    }
    // Text never converts to a number and back; unknown ids fail.
    EXPECT_FALSE(pb->SetValue(1, 0, "12"));
    EXPECT_FALSE(pb->SetValue(3, 0, 12));
    EXPECT_FALSE(pb->SetValue(99, 0, 1));
    EXPECT_EQ(pb->GetParameterType(99), TYPE_VOID);
    EXPECT_EQ(pb->GetStr(99), nullptr);
    // A text set from the block's own storage survives the store.
    pb->SetValue(3, 0, "abc");
    // The read goes through the accessor, so this text is "abc!" and not "abc". Writing it back
    // makes the added mark part of the stored value.
    const char* own = pb->GetStr(3);
    EXPECT_TRUE(pb->SetValue(3, 0, own));
    EXPECT_EQ(pb->StoredStr(3), "abc!");
}

TEST(HostParamBlock, AutoBlocksBecomeTheOwnersReference) {
    auto* owner = new Owner();
    laterClass.MakeAutoParamBlocks(owner);
    ASSERT_NE(owner->pblock, nullptr);
    // This description has no accessor, so GetInt gives the plain default.
    EXPECT_EQ(owner->pblock->GetInt(0), 7);
    EXPECT_EQ(owner->pblock->GetOwner(), owner);
    EXPECT_EQ(owner->pblock->NumDependents(), 1);
    owner->DeleteThis(); // releases the block with it (checked by the leak sanitizer)
}

TEST(HostParamBlock, SetValueIsUndoable) {
    IParamBlock2* pb = testDesc.ClassParams();
    pb->ResetAll();
    theHold.Clear();
    theHold.Begin();
    pb->SetValue(2, 0, -30.0f);
    pb->SetValue(3, 0, "changed");
    // Both writes lie between Begin and Accept and form one step, so a single Undo restores the
    // number and the text together, and a single Redo brings both back.
    theHold.Accept("edit");
    EXPECT_FLOAT_EQ(pb->StoredFloat(2), -30.0f);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_FLOAT_EQ(pb->StoredFloat(2), -50.0f);
    EXPECT_EQ(pb->StoredStr(3), "*_C2");
    ASSERT_TRUE(theHold.Redo());
    EXPECT_FLOAT_EQ(pb->StoredFloat(2), -30.0f);
    EXPECT_EQ(pb->StoredStr(3), "changed");
    // The hold is global, so the records are dropped here to keep them out of later tests.
    theHold.Clear();
}

// ---- function publishing ----

namespace {
// Publishes two block parameters as properties. A getter's function id is the parameter id and a
// setter's is that id plus 100, so "level" is read with 1 and written with 101.
class PropsInterface : public FPStaticInterface {
public:
    PropsInterface()
        : FPStaticInterface(Interface_ID(0x11, 0x22), "TestProps", 0, nullptr, FP_CORE, {},
                            {{"level", 1, 101, TYPE_INT}, {"label", 3, 103, TYPE_STRING}}) {}
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override {
        IParamBlock2* pb = testDesc.ClassParams();
        // With four parameters this accepts 0 to 3, which are also the valid parameter ids.
        if (fid >= 0 && fid < pb->NumParams()) {
            ParamType2 type = pb->GetParameterType(fid);
            if (type == TYPE_STRING)
                result = FPValue::String(pb->GetStr(fid));
            else if (type == TYPE_FLOAT)
                result = FPValue::Float(pb->GetFloat(fid));
            else
                result = FPValue::Int(pb->GetInt(fid));
            return FPS_OK;
        }
        // A setter needs exactly one argument. For 101 the write goes to parameter 1.
        if (fid >= 100 && fid < 100 + pb->NumParams() && p && p->Count() == 1) {
            const FPValue& v = p->params[0];
            if (v.type == TYPE_STRING)
                pb->SetValue(fid - 100, t, v.s.c_str());
            else
                pb->SetValue(fid - 100, t, v.i);
            return FPS_OK;
        }
        // Reached by ids between the two ranges, such as 16 or 99, by ids outside them, and by a
        // setter called without its single argument.
        return FPS_NO_SUCH_FUNCTION;
    }
};
PropsInterface propsInterface;
} // namespace

TEST(HostFunctionPublish, CoreInterfacesDispatchById) {
    EXPECT_EQ(GetCOREInterface(Interface_ID(0x11, 0x22)), &propsInterface);
    // Names are matched without regard to case, here and for the property "Label" below.
    EXPECT_EQ(GetCOREInterfaceByName("testprops"), &propsInterface);
    EXPECT_EQ(GetCOREInterface(Interface_ID(0x11, 0x23)), nullptr);

    testDesc.ClassParams()->ResetAll();
    FPValue v;
    EXPECT_EQ(propsInterface.GetProperty("Label", v), FPS_OK);
    // The getter uses GetStr, so the accessor's mark appears here as well.
    EXPECT_EQ(v.s, "*_C2!");
    EXPECT_EQ(propsInterface.SetProperty("level", FPValue::Int(4)), FPS_OK);
    EXPECT_EQ(testDesc.ClassParams()->StoredInt(1), 4);
    EXPECT_EQ(propsInterface.GetProperty("missing", v), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(propsInterface.Invoke(16, v), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(propsInterface.Invoke(99, v), FPS_NO_SUCH_FUNCTION);
}

TEST(HostParamBlock, UndoRecordsOutliveReleasedAndDeletedBlocks) {
    theHold.Clear();
    // Released by its owner while an undo record needs it: kept until the
    // record goes, and undoing it still works.
    auto* owner = new Owner();
    laterClass.MakeAutoParamBlocks(owner);
    // The pointer is taken now because the owner, and its pblock member with it, is deleted before
    // the undo.
    IParamBlock2* pb = owner->pblock;
    theHold.Begin();
    pb->SetValue(0, 0, 9);
    theHold.Accept("count");
    owner->DeleteThis();
    EXPECT_TRUE(theHold.Undo());
    // Undo took the value from 9 back to the default 7. The block may be read here only because
    // the hold still keeps it alive; after Clear the pointer must not be used.
    EXPECT_EQ(pb->StoredInt(0), 7);
    // Deleted outright: the record does nothing.
    IParamBlock2* gone = CreateParameterBlock2(&laterDesc, nullptr);
    theHold.Begin();
    gone->SetValue(0, 0, 3);
    theHold.Accept("gone");
    delete gone;
    // Undo still reports success for a step whose block is gone, and it must not touch the freed
    // memory.
    EXPECT_TRUE(theHold.Undo());
    theHold.Clear(); // releases the first block (checked by the leak sanitizer)
}
