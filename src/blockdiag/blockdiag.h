// Block diagrams: typed blocks joined by named downstream paths, read from their own text form
// (docs/blockdiag.md).
#pragma once

#include <korvane/Export.h>

#include <korvane/DataResource.h>
#include <korvane/KoDictionary.h>
#include <korvane/Scanner.h>
#include <korvane/Token.h>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

namespace korvane {

struct BlockDiagramDescriptor;

// Block-type codes, set from the kind word of a block type.
enum BlockTypeCode : short {
    kBlockScript = 0,   // also every kind word not listed here
    kBlockMethod = 1,
    kBlockWorksheet = 2,
    kBlockCORBATask = 3,
    kBlockCOMTask = 4,
    kBlockJavaTask = 5,
    kBlockCDLLPlugin = 6,
    kBlockDiagram = 10,
    kBlockDiagramFromFile = 11,
};

// Diagram types.
enum BlockDiagramType : short {
    kDiagramCase = 0,    // type word "Case"
    kDiagramOther = 1,   // any other type word
};

// Error numbers of the block-diagram reader (Exception codes).
enum BlockDiagramError : short {
    kBdErrNoDiagram = 211,        // an entry read without a diagram being filled
    kBdErrKeyword = 250,          // "Type", "Outlets", "Specification", "Start" or "Block" expected
    kBdErrName = 261,             // a name expected
    kBdErrSemicolon = 264,        // ";" expected
    kBdErrCloseBrace = 265,       // "}" expected
    kBdErrComma = 268,            // "," expected between outlets
    kBdErrOpenBrace = 269,        // "{" expected
    kBdErrUnknownBlockType = 302, // a block names a block type that was not declared
    kBdErrDiagram = 1501,         // a name declared twice: diagram, block of a diagram, block
                                  // type, or outlet of a block
};

// The outlet name of a downstream path given without one.
constexpr const char* kUnnamedOutlet = "Unnamed";

// One block of a diagram, or the meta-block of a block type (whose type code and specification
// new blocks copy). Not counted: the diagram owns its blocks and meta-blocks.
class KORVANE_API KorBlock {
public:
    // Longest name and specification text; longer ones are cut to this many characters.
    static constexpr std::size_t kTextWidth = 254;

    // Type 0, empty texts, no outlets, no diagram.
    KorBlock();
    ~KorBlock();
    KorBlock(const KorBlock&) = delete;
    KorBlock& operator=(const KorBlock&) = delete;

    short _get_nBlockType() const { return nBlockType; }
    void _set_nBlockType(short type) { nBlockType = type; }
    const char* _get_szSpecification() const { return szSpecification; }
    void _set_szSpecification(const char* text);   // null gives ""; cut to 254 characters
    const char* _get_szBlockName() const { return szBlockName; }
    void _set_szBlockName(const char* name);       // null gives ""; cut to 254 characters
    // The diagram the block belongs to (not owned), or null.
    BlockDiagramDescriptor* _get_pbddescWithin() const { return pbddescWithin; }
    void _set_pbddescWithin(BlockDiagramDescriptor* diagram) { pbddescWithin = diagram; }

    // Adds a downstream path: the block named `blockName` is reached through the outlet
    // `outletName` ("Unnamed" when null). Returns 1; 0 (nothing stored) for a null block name or
    // an outlet name already used by this block, whose first path stays.
    short AddDownstreamBlock(const char* blockName, const char* outletName);
    // The block reached through the outlet ("Unnamed" when null), looked up by name among the
    // blocks of this block's diagram. Null when the block belongs to no diagram, or when the
    // outlet or the block it names is missing.
    KorBlock* GetDownstreamBlock(const char* outletName) const;
    // The number of outlets.
    short CountOfDownstreamPaths() const;

    // Outlets by position (from 0, in the order they were added): the outlet's name, the name
    // of the block it leads to, and that block (as GetDownstreamBlock). Null past the end.
    const char* GetOutletName(long index) const;
    const char* GetDownstreamBlockNameAt(long index) const;
    KorBlock* GetDownstreamBlockAt(long index) const;
    // The name stored under the outlet ("Unnamed" when null), or null.
    const char* GetDownstreamBlockName(const char* outletName) const;

    // Calls fn(block, arg) for `start` and every block reachable from it along the outlets,
    // breadth first, each outlet list in its order; each block once, so a walk over a cycle
    // ends. A zero result of fn stops the walk. Returns the number of blocks handed to fn.
    using WalkFn = short (*)(KorBlock* block, void* arg);
    static long ForEachReachable(KorBlock* start, WalkFn fn, void* arg);

    // The outlet dictionary: outlet name -> KoString* holding the downstream block's name.
    const KoDictionary& _get_dctDownstream() const { return dctDownstream; }

private:
    KorBlock* Resolve(const char* blockName) const;

    short nBlockType = kBlockScript;
    char szSpecification[kTextWidth + 1];
    char szBlockName[kTextWidth + 1];
    CrDictionary dctDownstream;   // outlet name -> KoString*, one reference each
    BlockDiagramDescriptor* pbddescWithin = nullptr;
};

// One diagram: its start block, its type and its blocks by name. It owns its blocks.
struct KORVANE_API BlockDiagramDescriptor {
    BlockDiagramDescriptor();
    ~BlockDiagramDescriptor();
    BlockDiagramDescriptor(const BlockDiagramDescriptor&) = delete;
    BlockDiagramDescriptor& operator=(const BlockDiagramDescriptor&) = delete;

    // The block of that name, or null.
    KorBlock* FindBlock(const char* name) const;
    // Stores the block under `name` and takes it over: 1. 0 for a null block or name, or a
    // name already held (the block is then not taken: the caller keeps it).
    short AddBlock(const char* name, KorBlock* block);
    // Deletes every block.
    void DestroyBlocks();

    KorBlock* pblkStart = nullptr;        // null until resolved
    short nDiagramType = kDiagramCase;    // 0 case diagram, 1 otherwise
    KoDictionary dctBlocks;               // block name -> KorBlock*, owned
};

// A block-diagram resource: the block types, the diagram named Main and any other diagrams.
// Read with StreamIn; writing back is not supported. Errors are thrown as Exception (codes in
// BlockDiagramError and the tokeniser's 280-284); reading stops there and what was read stays.
class KORVANE_API BlockDiagram : public DataResource {
public:
    BlockDiagram();
    ~BlockDiagram() override;
    BlockDiagram(const BlockDiagram&) = delete;
    BlockDiagram& operator=(const BlockDiagram&) = delete;

    // ---- DataResource
    // Not cloned: null.
    DataResource* Clone(DataResource* dest) override;
    // Reads block types, then diagrams, from the text; stops at the first token that starts
    // neither. Returns 1, or throws Exception. The stream is not kept after the call.
    short StreamIn(std::istream& in) override;
    // Writes nothing; returns 1.
    short StreamOut(std::ostream& out) override;

    // ---- diagrams. A null or empty name, or "Main", addresses the main diagram.
    // The diagram's type; 0 for a name no diagram has.
    short _get_nDiagramType(const char* name = nullptr) const;
    // Sets the main diagram's type.
    void _set_nDiagramType(short type) { bddescMain.nDiagramType = type; }
    // The diagram's start block; null when it has none or no diagram has the name.
    KorBlock* GetStartBlock(const char* name = nullptr) const;
    // The diagram, or null.
    BlockDiagramDescriptor* GetDiagram(const char* name);
    const BlockDiagramDescriptor* GetDiagram(const char* name) const;
    BlockDiagramDescriptor& _get_bddescMain() { return bddescMain; }
    // Other diagrams: name -> BlockDiagramDescriptor*.
    const KoDictionary& _get_dctDiagrams() const { return dctDiagrams; }

    // ---- block types
    // Creates the meta-block of a block type: its code from the kind word (BlockTypeCodeOf), its
    // specification the text, its name "[Meta-Block] " and the name. Returns 1; 0 (nothing
    // stored) for a null name or a name already declared, whose first declaration stays.
    short AddBlockType(const char* name, const char* kind, const char* specification);
    // The meta-block of a block type, or null.
    KorBlock* GetBlockType(const char* name) const;
    // Block types: name -> meta-block (KorBlock*).
    const KoDictionary& _get_dctBlockTypes() const { return dctBlockTypes; }
    // The code of a kind word (compared exactly); 0 for any other word and for null.
    static short BlockTypeCodeOf(const char* kind);

    // ---- the reader's steps, one per grammar rule (docs/blockdiag.md). They read from the
    // scanner that StreamIn attaches.
    void BlockDiagramDescription();
    void BlockTypeList();
    void BlockTypeSpec();
    void BlockDiagramList();
    void BlockDiagramSpec();
    void BDEntryList();
    void BDEntry();
    void BlockOutlets();
    void OutletList();
    void OutletSpec();

    Scanner& _get_scanner() { return scanner; }

private:
    std::unique_ptr<Token> Take();
    [[noreturn]] void Fail(short code, const Token* tok, std::string expected) const;
    std::unique_ptr<Token> Expect(const char* keyword, short code, const std::string& expected);
    std::unique_ptr<Token> ExpectName(const std::string& expected);
    void ResetParseState();

    BlockDiagramDescriptor bddescMain;
    KoDictionary dctDiagrams;     // name -> BlockDiagramDescriptor*, owned
    KoDictionary dctBlockTypes;   // name -> KorBlock* (meta-block), owned
    Scanner scanner;

    // parse state
    std::unique_ptr<Token> ptokCurrent;      // the token taken last
    std::unique_ptr<Token> ptokStart;        // start-block name of the diagram being read
    BlockDiagramDescriptor* pbddescWorking = nullptr;
    KorBlock* pblkWorking = nullptr;
    std::unique_ptr<KorBlock> pblkPending;   // the block being read, until its diagram takes it
    short bFirstOutlet = 0;
};

} // namespace korvane
