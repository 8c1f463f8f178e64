// Block diagrams: blocks and their outlets, diagrams, block types, and the text reader.
#include <korvane/blockdiag.h>

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/KoString.h>

#include <cstring>
#include <deque>
#include <istream>
#include <new>
#include <unordered_set>

namespace korvane {

namespace {

// The source name given with every note and failure this file reports.
const char* const kSource = "blockdiag";

// Copies at most KorBlock::kTextWidth characters and the zero.
void CopyText(char* dest, const char* text) {
    // A null text is stored as empty. The destination must have room for kTextWidth characters
    // plus the terminating zero, and a longer text keeps only its first kTextWidth characters.
    if (!text) text = "";
    std::size_t n = std::strlen(text);
    if (n > KorBlock::kTextWidth) n = KorBlock::kTextWidth;
    std::memcpy(dest, text, n);
    dest[n] = '\0';
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Copies the token's text out through FetchAsString, for building messages, keys and field values.
std::string TextOf(const Token& tok) {
    std::string text;
    tok.FetchAsString(text);
    return text;
}

// Notes a text cut to the width of a block's fields.
void NoteCut(const char* what, const std::string& text, int line) {
    // Texts that fit pass silently. A text the fields would cut goes to the global exceptions
    // object as a comment, not a failure, so reading goes on.
    if (text.size() <= KorBlock::kTextWidth) return;
    std::string note = std::string(what) + " longer than " + std::to_string(KorBlock::kTextWidth) +
                       " characters cut (line " + std::to_string(line) + ")";
    Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, note.c_str());
}

// Deleters handed to DestroyAll, which turn each dictionary value back into the type it was stored
// as before deleting it.
void DeleteBlock(void* p) { delete static_cast<KorBlock*>(p); }

void DeleteDescriptor(void* p) { delete static_cast<BlockDiagramDescriptor*>(p); }

// Null, empty and "Main" all name the main diagram, which is held apart from the dictionary of
// named diagrams.
bool IsMainName(const char* name) { return !name || !*name || std::strcmp(name, "Main") == 0; }

} // namespace

// ---------------------------------------------------------------- KorBlock

KorBlock::KorBlock() : dctDownstream(256) {
    // Both fields start empty, so reading them before a setter runs yields an empty text.
    szSpecification[0] = '\0';
    szBlockName[0] = '\0';
}

KorBlock::~KorBlock() = default;   // the counted dictionary gives back the names

void KorBlock::_set_szSpecification(const char* text) { CopyText(szSpecification, text); }

void KorBlock::_set_szBlockName(const char* name) { CopyText(szBlockName, name); }

// Returns 1 when the outlet is added. Returns 0 when no block name is given or the outlet already
// has a block. A null outlet name means the unnamed outlet, so a block has at most one of those.
// The block's name is stored as a KoString value keyed by the outlet's name.
short KorBlock::AddDownstreamBlock(const char* blockName, const char* outletName) {
    if (!blockName) return 0;
    if (!outletName) outletName = kUnnamedOutlet;
    if (dctDownstream.ExistsKeyString(outletName)) return 0;
    KoString* pstrBlockName = new KoString(blockName);
    KORVANE_FAIL_IF_NIL(kSource, pstrBlockName);
    // The Ref holds the new string for the rest of this call, whether or not the dictionary takes
    // it.
    Ref<KoString> hold(pstrBlockName);
    return dctDownstream.AddKeyString(outletName, pstrBlockName) ? 1 : 0;
}

// Names are looked up in the diagram the block belongs to. A block not yet placed in a diagram, or
// a null name, resolves to nothing.
KorBlock* KorBlock::Resolve(const char* blockName) const {
    if (!pbddescWithin || !blockName) return nullptr;
    return pbddescWithin->FindBlock(blockName);
}

// Returns the stored name even when no block of that name exists in the diagram;
// GetDownstreamBlock is the call that resolves it.
const char* KorBlock::GetDownstreamBlockName(const char* outletName) const {
    auto* name = static_cast<KoString*>(dctDownstream.FindKeyString(outletName ? outletName : kUnnamedOutlet));
    return name ? name->GetBuffer() : nullptr;
}

KorBlock* KorBlock::GetDownstreamBlock(const char* outletName) const {
    if (!pbddescWithin) return nullptr;
    return Resolve(GetDownstreamBlockName(outletName));
}

// The count is clamped to the largest short, so a block with more than 32767 outlets reports
// 32767.
short KorBlock::CountOfDownstreamPaths() const {
    const long n = dctDownstream.Length();
    return static_cast<short>(n > 32767 ? 32767 : n);
}

// Outlets are addressed by their position in the dictionary, from 0 to Length() - 1, and an index
// outside that range yields null. RetrieveDAIDX needs a non-const dictionary, hence the cast.
const char* KorBlock::GetOutletName(long index) const {
    if (index < 0 || index >= dctDownstream.Length()) return nullptr;
    KoDictionaryAssociation* a = const_cast<CrDictionary&>(dctDownstream).RetrieveDAIDX(index);
    return a ? a->_get_pstrKey()->GetBuffer() : nullptr;
}

// Uses the same positions as GetOutletName, so index i pairs the i-th outlet with its block name.
const char* KorBlock::GetDownstreamBlockNameAt(long index) const {
    if (index < 0 || index >= dctDownstream.Length()) return nullptr;
    KoDictionaryAssociation* a = const_cast<CrDictionary&>(dctDownstream).RetrieveDAIDX(index);
    return a ? static_cast<KoString*>(a->GetValue())->GetBuffer() : nullptr;
}

// Null when the name at that index does not resolve to a block in this block's diagram.
KorBlock* KorBlock::GetDownstreamBlockAt(long index) const { return Resolve(GetDownstreamBlockNameAt(index)); }

// Walks breadth first from start along the outlets that resolve to blocks. Each block reaches fn
// once, because seen records every block when it is queued, so a cycle ends the walk instead of
// looping. If fn returns false the walk stops after that block. The result counts the blocks
// passed to fn, the stopping one included. For example, with A→B, A→C, B→A and fn always true, the
// walk visits A, B, C and returns 3. Names that do not resolve are skipped.
long KorBlock::ForEachReachable(KorBlock* start, WalkFn fn, void* arg) {
    if (!start || !fn) return 0;
    std::unordered_set<const KorBlock*> seen{start};
    std::deque<KorBlock*> pending{start};
    long visited = 0;
    while (!pending.empty()) {
        KorBlock* block = pending.front();
        pending.pop_front();
        ++visited;
        if (!fn(block, arg)) break;
        const long outlets = block->dctDownstream.Length();
        for (long i = 0; i < outlets; ++i) {
            KorBlock* next = block->GetDownstreamBlockAt(i);
            if (next && seen.insert(next).second) pending.push_back(next);
        }
    }
    return visited;
}

// ---------------------------------------------------------------- BlockDiagramDescriptor

BlockDiagramDescriptor::BlockDiagramDescriptor() : dctBlocks(256) {}

// The descriptor owns its blocks, and they are deleted with it.
BlockDiagramDescriptor::~BlockDiagramDescriptor() { DestroyBlocks(); }

KorBlock* BlockDiagramDescriptor::FindBlock(const char* name) const {
    return name ? static_cast<KorBlock*>(dctBlocks.FindKeyString(name)) : nullptr;
}

// Returns 0 for a null name or block, or when the dictionary does not add the key.
short BlockDiagramDescriptor::AddBlock(const char* name, KorBlock* block) {
    if (!name || !block) return 0;
    return dctBlocks.AddKeyString(name, block) ? 1 : 0;
}

// The start block is cleared first because it points into the blocks about to be deleted.
void BlockDiagramDescriptor::DestroyBlocks() {
    pblkStart = nullptr;
    dctBlocks.DestroyAll(DeleteBlock);
}

// ---------------------------------------------------------------- BlockDiagram

BlockDiagram::BlockDiagram() : dctDiagrams(256), dctBlockTypes(256) { SetResourceType("BlockDiagram"); }

// Named diagrams and block types are owned through their dictionaries. The main diagram is a
// member and deletes its own blocks.
BlockDiagram::~BlockDiagram() {
    dctDiagrams.DestroyAll(DeleteDescriptor);
    dctBlockTypes.DestroyAll(DeleteBlock);
}

DataResource* BlockDiagram::Clone(DataResource*) { return nullptr; }

short BlockDiagram::StreamOut(std::ostream&) { return 1; }

// Reads a description from the stream, adding to the diagrams and block types already held. Parse
// errors surface as thrown Exceptions. The call returns 1 once the block types and diagrams at the
// head of the text are read; any text after them is not looked at.
short BlockDiagram::StreamIn(std::istream& in) {
    // The scanner never keeps the stream beyond this call, whatever happens.
    struct Detach {
        Scanner& s;
        // Runs on a normal return and on a throw alike.
        ~Detach() { s.SetInputStream(nullptr); }
    } detach{scanner};
    scanner.Reset(&in);
    scanner._set_bIgnoreComments(1);
    // Clears whatever an earlier read, possibly a failed one, left behind.
    ResetParseState();
    BlockDiagramDescription();
    return 1;
}

// pblkPending owns a block that is being read until a diagram takes it, and reset deletes that
// block. pbddescWorking and pblkWorking only point; they own nothing.
void BlockDiagram::ResetParseState() {
    ptokStart.reset();
    pbddescWorking = nullptr;
    pblkWorking = nullptr;
    pblkPending.reset();
    bFirstOutlet = 0;
}

// The main diagram is always found. Any other name is looked up among the named diagrams and may
// yield null.
const BlockDiagramDescriptor* BlockDiagram::GetDiagram(const char* name) const {
    if (IsMainName(name)) return &bddescMain;
    return static_cast<const BlockDiagramDescriptor*>(dctDiagrams.FindKeyString(name));
}

// The non-const form shares the const lookup and casts the result back.
BlockDiagramDescriptor* BlockDiagram::GetDiagram(const char* name) {
    return const_cast<BlockDiagramDescriptor*>(static_cast<const BlockDiagram*>(this)->GetDiagram(name));
}

// Yields 0 when no diagram has that name.
short BlockDiagram::_get_nDiagramType(const char* name) const {
    const BlockDiagramDescriptor* d = GetDiagram(name);
    return d ? d->nDiagramType : 0;
}

KorBlock* BlockDiagram::GetStartBlock(const char* name) const {
    const BlockDiagramDescriptor* d = GetDiagram(name);
    return d ? d->pblkStart : nullptr;
}

// Maps a kind word to its block code by an exact, case-sensitive match. A null or unknown word
// falls back to kBlockScript, so a misspelt kind reads as a script.
short BlockDiagram::BlockTypeCodeOf(const char* kind) {
    static const struct {
        const char* word;
        short code;
    } kKinds[] = {
        {"Script", kBlockScript},          {"Method", kBlockMethod},         {"Worksheet", kBlockWorksheet},
        {"KorCORBATask", kBlockCORBATask}, {"KorCOMTask", kBlockCOMTask},     {"KorJavaTask", kBlockJavaTask},
        {"KorCDLLPlugin", kBlockCDLLPlugin}, {"BlockDiagram", kBlockDiagram},
        {"BlockDiagramFromFile", kBlockDiagramFromFile},
    };
    if (!kind) return kBlockScript;
    for (const auto& k : kKinds)
        if (std::strcmp(kind, k.word) == 0) return k.code;
    return kBlockScript;
}

// Returns 0 for a null name or one already declared. The new type's block name carries a
// "[Meta-Block] " prefix, so "Calc" becomes "[Meta-Block] Calc", cut to the field width.
short BlockDiagram::AddBlockType(const char* name, const char* kind, const char* specification) {
    if (!name || dctBlockTypes.ExistsKeyString(name)) return 0;
    // Owned here until the dictionary holds it, so running out of memory on the way leaks nothing.
    std::unique_ptr<KorBlock> pmetablkNew(new (std::nothrow) KorBlock);
    KORVANE_FAIL_IF_NIL(kSource, pmetablkNew);
    pmetablkNew->_set_nBlockType(BlockTypeCodeOf(kind));
    pmetablkNew->_set_szSpecification(specification);
    pmetablkNew->_set_szBlockName((std::string("[Meta-Block] ") + name).c_str());
    dctBlockTypes.AddKeyString(name, pmetablkNew.get());
    pmetablkNew.release();
    return 1;
}

KorBlock* BlockDiagram::GetBlockType(const char* name) const {
    return name ? static_cast<KorBlock*>(dctBlockTypes.FindKeyString(name)) : nullptr;
}

// ---------------------------------------------------------------- reader helpers

std::unique_ptr<Token> BlockDiagram::Take() { return scanner.TakeToken(); }

// Always throws. With no token the text has run out, so the message says so and the line number
// comes from the scanner instead of the token.
void BlockDiagram::Fail(short code, const Token* tok, std::string expected) const {
    if (!tok) expected += ", but the text has ended";
    Exception e(code, tok, expected.c_str());
    if (!tok) e._set_nLine(scanner._get_nLine());
    throw e;
}

// Takes the next token, whatever it is, and fails unless it matches the keyword. The token is
// returned so callers can use its line.
std::unique_ptr<Token> BlockDiagram::Expect(const char* keyword, short code, const std::string& expected) {
    std::unique_ptr<Token> tok = Take();
    if (!tok || !tok->Match(keyword)) Fail(code, tok.get(), expected);
    return tok;
}

// Works like Expect, but accepts any text token as the name.
std::unique_ptr<Token> BlockDiagram::ExpectName(const std::string& expected) {
    std::unique_ptr<Token> tok = Take();
    if (!tok || !tok->IsText()) Fail(kBdErrName, tok.get(), expected);
    return tok;
}

// ---------------------------------------------------------------- grammar rules

void BlockDiagram::BlockDiagramDescription() {
    // All block types come first, then all diagrams. A "BlockType" met after the first
    // "BlockDiagram" ends the read.
    BlockTypeList();
    BlockDiagramList();
}

void BlockDiagram::BlockTypeList() {
    // Peeks, so the loop stops without using up the token that ends the list.
    for (Token* next = scanner.PeekTokenPtr(); next && next->Match("BlockType"); next = scanner.PeekTokenPtr())
        BlockTypeSpec();
}

// "BlockType" name "{" "Type" kind ";" "Specification" string ";" "}" ";"
void BlockDiagram::BlockTypeSpec() {
    Expect("BlockType", kBdErrKeyword, "\"BlockType\" expected");
    // The name is taken whatever kind of token it is, so the spec is read through to its closing
    // ";" before a name that is no text is passed over below.
    std::unique_ptr<Token> name = Take();
    if (!name) Fail(kBdErrName, nullptr, "a block type name expected after \"BlockType\"");
    const std::string where = " in block type " + Quoted(TextOf(*name));
    Expect("{", kBdErrOpenBrace, "\"{\" expected after the name" + where);
    Expect("Type", kBdErrKeyword, "\"Type\" expected" + where);
    std::unique_ptr<Token> kind = Take();
    if (!kind) Fail(kBdErrName, nullptr, "a kind expected after \"Type\"" + where);
    Expect(";", kBdErrSemicolon, "\";\" expected after the kind" + where);
    Expect("Specification", kBdErrKeyword, "\"Specification\" expected" + where);
    std::unique_ptr<Token> spec = Take();
    // A number is accepted as a specification as well as a text.
    if (!spec || !(spec->IsText() || spec->IsNumber()))
        Fail(kBdErrName, spec.get(), "a specification text expected after \"Specification\"" + where);
    Expect(";", kBdErrSemicolon, "\";\" expected after the specification" + where);
    Expect("}", kBdErrCloseBrace, "\"}\" expected at the end" + where);
    Expect(";", kBdErrSemicolon, "\";\" expected after \"}\"" + where);

    // A block type whose name or kind is no name is passed over.
    if (!name->IsText() || !kind->IsText()) return;
    const std::string specText = TextOf(*spec);
    // The note is given before the type is added, so it appears even when the add then fails as a
    // repeat.
    NoteCut("block type specification", specText, spec->_get_nLine());
    // The name is non-null here, so AddBlockType can fail only because the name is repeated.
    if (!AddBlockType(TextOf(*name).c_str(), TextOf(*kind).c_str(), specText.c_str()))
        Fail(kBdErrDiagram, name.get(), "block type " + Quoted(TextOf(*name)) + " is declared twice");
}

void BlockDiagram::BlockDiagramList() {
    for (Token* next = scanner.PeekTokenPtr(); next && next->Match("BlockDiagram"); next = scanner.PeekTokenPtr())
        BlockDiagramSpec();
}

// "BlockDiagram" name "{" "Type" word ";" entries "}" ";"
void BlockDiagram::BlockDiagramSpec() {
    Expect("BlockDiagram", kBdErrKeyword, "\"BlockDiagram\" expected");
    std::unique_ptr<Token> name = ExpectName("a diagram name expected after \"BlockDiagram\"");
    const std::string nameText = TextOf(*name);
    const std::string where = " in diagram " + Quoted(nameText);
    Expect("{", kBdErrOpenBrace, "\"{\" expected after the name" + where);
    Expect("Type", kBdErrKeyword, "\"Type\" expected" + where);
    std::unique_ptr<Token> typeWord = Take();
    if (!typeWord || !(typeWord->IsText() || typeWord->IsNumber()))
        Fail(kBdErrName, typeWord.get(), "a diagram type expected after \"Type\"" + where);
    Expect(";", kBdErrSemicolon, "\";\" expected after the diagram type" + where);

    // A diagram named Main fills the member main diagram, so it may be declared more than once,
    // and each declaration adds to the same blocks. Any other name must be new.
    if (nameText == "Main") {
        pbddescWorking = &bddescMain;
    } else {
        if (dctDiagrams.ExistsKeyString(nameText.c_str()))
            Fail(kBdErrDiagram, name.get(), "diagram " + Quoted(nameText) + " is declared twice");
        // The descriptor is held by the unique_ptr until the dictionary has it, and is then
        // released into the dictionary's keeping.
        std::unique_ptr<BlockDiagramDescriptor> pbddescWorkingNew(new (std::nothrow) BlockDiagramDescriptor);
        if (!pbddescWorkingNew) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pbddescWorking");
        dctDiagrams.AddKeyString(nameText.c_str(), pbddescWorkingNew.get());
        pbddescWorking = pbddescWorkingNew.release();
    }

    // Each diagram starts with no start entry. A later Start entry replaces an earlier one within
    // the same diagram.
    ptokStart.reset();
    BDEntryList();
    Expect("}", kBdErrCloseBrace, "\"}\" expected after the entries" + where);
    Expect(";", kBdErrSemicolon, "\";\" expected after \"}\"" + where);

    // The type is set only after the entries are read. "Case" gives kDiagramCase; any other word
    // gives kDiagramOther.
    pbddescWorking->nDiagramType = typeWord->MatchText("Case") ? kDiagramCase : kDiagramOther;
    // The start name is resolved only now, so Start may name a block declared after it. An unknown
    // name leaves the start null, and with no Start entry the start is left as it was.
    if (ptokStart) pbddescWorking->pblkStart = pbddescWorking->FindBlock(TextOf(*ptokStart).c_str());
}

void BlockDiagram::BDEntryList() {
    for (Token* next = scanner.PeekTokenPtr(); next && (next->Match("Start") || next->Match("Block"));
         next = scanner.PeekTokenPtr())
        BDEntry();
}

// "Start" name ";"  |  "Block" name "Type" block-type-name "Outlets" "{" outlets "}" ";"
void BlockDiagram::BDEntry() {
    if (!pbddescWorking)
        Fail(kBdErrNoDiagram, scanner.PeekTokenPtr(), "an entry read without a diagram being filled");
    std::unique_ptr<Token> first = Take();
    // A Start entry only records its token; the token is resolved when the diagram ends.
    if (first && first->Match("Start")) {
        std::unique_ptr<Token> name = ExpectName("a block name expected after \"Start\"");
        Expect(";", kBdErrSemicolon, "\";\" expected after the start block " + Quoted(TextOf(*name)));
        ptokStart = std::move(name);
        return;
    }
    if (!first || !first->Match("Block")) Fail(kBdErrKeyword, first.get(), "\"Start\" or \"Block\" expected");

    std::unique_ptr<Token> name = ExpectName("a block name expected after \"Block\"");
    const std::string nameText = TextOf(*name);
    const std::string where = " in block " + Quoted(nameText);
    Expect("Type", kBdErrKeyword, "\"Type\" expected after the name" + where);
    std::unique_ptr<Token> typeName = ExpectName("a block type name expected after \"Type\"" + where);
    Expect("Outlets", kBdErrKeyword, "\"Outlets\" expected after the block type" + where);

    // From here the new block is owned by pblkPending. The catch clears both pointers before
    // rethrowing, so a failed entry leaves no block behind and no pointer to a deleted one.
    try {
        KorBlock* pblkWorkingNew = new (std::nothrow) KorBlock;
        if (!pblkWorkingNew) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pblkWorking");
        pblkPending.reset(pblkWorkingNew);
        pblkWorking = pblkWorkingNew;
        pblkWorking->_set_szBlockName(nameText.c_str());
        // Tells OutletList and OutletSpec that no comma may come before the first outlet.
        bFirstOutlet = 1;
        BlockOutlets();
        Expect(";", kBdErrSemicolon, "\";\" expected after the outlets" + where);

        // The type and the name are checked only after the outlets are read, so a block with an
        // undeclared type or a repeated name fails at the end of its entry.
        KorBlock* meta = GetBlockType(TextOf(*typeName).c_str());
        if (!meta) Fail(kBdErrUnknownBlockType, typeName.get(), "block type " + Quoted(TextOf(*typeName)) + " is not declared");
        if (pbddescWorking->FindBlock(nameText.c_str()))
            Fail(kBdErrDiagram, name.get(), "block " + Quoted(nameText) + " is declared twice in the diagram");
        NoteCut("block name", nameText, name->_get_nLine());
        // The type's code and specification are copied into the block, so the block keeps its own
        // copies.
        pblkWorking->_set_nBlockType(meta->_get_nBlockType());
        pblkWorking->_set_szSpecification(meta->_get_szSpecification());
        pblkWorking->_set_pbddescWithin(pbddescWorking);
        pbddescWorking->AddBlock(nameText.c_str(), pblkPending.get());
        pblkPending.release();   // held by the diagram now
    } catch (...) {
        pblkWorking = nullptr;
        pblkPending.reset();
        throw;
    }
}

// "{" outlets "}"
void BlockDiagram::BlockOutlets() {
    Expect("{", kBdErrOpenBrace, "\"{\" expected after \"Outlets\"");
    OutletList();
    Expect("}", kBdErrCloseBrace, "\"}\" expected at the end of the outlets");
}

// An outlet starts with a name or "{". A "," continues the list only after the first outlet, so
// "Outlets { }" reads as no outlets, and a second outlet needs a comma in front.
void BlockDiagram::OutletList() {
    for (Token* next = scanner.PeekTokenPtr();
         next && (next->IsText() || next->Match('{') || (!bFirstOutlet && next->Match(',')));
         next = scanner.PeekTokenPtr())
        OutletSpec();
}

// name  |  "{" outlet-name "," block-name "}"   (after the first outlet, "," in front)
void BlockDiagram::OutletSpec() {
    if (!pblkWorking) Fail(kBdErrNoDiagram, scanner.PeekTokenPtr(), "an outlet read without a block being filled");
    if (!bFirstOutlet) Expect(",", kBdErrComma, "\",\" expected between outlets");
    bFirstOutlet = 0;

    std::unique_ptr<Token> outlet;
    std::unique_ptr<Token> block;
    Token* next = scanner.PeekTokenPtr();
    // A braced outlet carries its own outlet name. A bare block name goes to the unnamed outlet.
    if (next && next->Match('{')) {
        scanner.ConsumePeekedToken();
        outlet = ExpectName("an outlet name expected after \"{\"");
        Expect(",", kBdErrComma, "\",\" expected after the outlet name " + Quoted(TextOf(*outlet)));
        block = ExpectName("a block name expected after the outlet name " + Quoted(TextOf(*outlet)));
        Expect("}", kBdErrCloseBrace, "\"}\" expected after the outlet " + Quoted(TextOf(*outlet)));
    } else {
        block = ExpectName("a block name or \"{\" expected as an outlet");
    }
    // A bare name becomes the unnamed outlet, so a block may have only one bare outlet; a second
    // one fails below as a repeat.
    const std::string outletText = outlet ? TextOf(*outlet) : std::string(kUnnamedOutlet);
    // The block name is non-null here, so AddDownstreamBlock can refuse only a repeated outlet,
    // which is why the message reports the outlet as used twice.
    if (!pblkWorking->AddDownstreamBlock(TextOf(*block).c_str(), outletText.c_str()))
        Fail(kBdErrDiagram, outlet ? outlet.get() : block.get(),
             "outlet " + Quoted(outletText) + " of block " + Quoted(pblkWorking->_get_szBlockName()) + " is used twice");
}

} // namespace korvane
