/*
 * Turns a Program into one machine-code function through LLVM's ORC JIT when the build has
 * ZEL_JIT; without it, no program gets native code. NativeFor is the entry point. Under the
 * program's slot lock it calls Compile at most once per program. Compile checks the program with
 * Compilable, has an Emitter write the function into a fresh module, verifies and optimises that
 * module, and adds it to the process-wide LLJIT from TheJit. The resulting LlvmCode holds both a
 * reference to that LLJIT and the tracker of its module, so destroying it unloads the machine code
 * under the same lock that serialises compilations.
 */
#include "Platform/D3DX9/Hlsl/ProgramNative.h"

#include <cstdlib>

#if ZEL_JIT
#include <atomic>
#include <string>
#include <vector>

#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/OptimizationLevel.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#endif

namespace Hlsl {

#if ZEL_JIT

namespace {

// One compiler for the process, kept by every piece of code it made: the last of them (or the
// library's unloading, when no program is left) frees it.
struct Jit {
    // Built once by TheJit; every compiled module is added to its main JITDylib.
    std::unique_ptr<llvm::orc::LLJIT> lljit;
    std::mutex lock;  // one compilation at a time (they are rare: once per program)
    // Numbers the function names so that each module added to the shared JITDylib defines a
    // distinct symbol; it is read and advanced only under lock.
    std::uint64_t next = 0;
};

std::shared_ptr<Jit> TheJit() {
    // A function-local static is initialised once even with concurrent callers. A failure is kept
    // as well: every later call gets the same null, and Compile then returns null.
    static const std::shared_ptr<Jit> jit = []() -> std::shared_ptr<Jit> {
        // The native target and its assembly printer must be registered before a host machine can
        // be detected and code emitted for it.
        llvm::InitializeNativeTarget();
        llvm::InitializeNativeTargetAsmPrinter();
        auto machine = llvm::orc::JITTargetMachineBuilder::detectHost();
        if (!machine) {
            // LLVM requires every Error to be consumed before it is destroyed; here a failure only
            // means there is no compiler.
            llvm::consumeError(machine.takeError());
            return nullptr;
        }
        machine->setCodeGenOptLevel(llvm::CodeGenOpt::Default);
        auto built =
            llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*machine)).create();
        if (!built) {
            llvm::consumeError(built.takeError());
            return nullptr;
        }
        auto made = std::make_shared<Jit>();
        made->lljit = std::move(*built);
        return made;
    }();
    return jit;
}

// Native code whose machine code stays in the JIT until the tracker of its module is removed.
class LlvmCode final : public NativeCode {
public:
    LlvmCode(std::shared_ptr<Jit> jit, llvm::orc::ResourceTrackerSP tracker, NativeFunction entry)
        : jit_(std::move(jit)), tracker_(std::move(tracker)) {
        // entry_ is a member of the base class, so it can only be assigned here, not in the
        // initialiser list.
        entry_ = entry;
    }
    ~LlvmCode() override {
        // Removing the tracker frees this module's code and symbols; the JIT's lock keeps that
        // from running during a compilation on another thread.
        std::lock_guard<std::mutex> hold(jit_->lock);
        if (llvm::Error e = tracker_->remove())
            llvm::consumeError(std::move(e));
        tracker_ = nullptr;
    }

private:
    // Keeps the LLJIT alive for as long as this code exists, even after the static in TheJit has
    // been destroyed.
    std::shared_ptr<Jit> jit_;
    llvm::orc::ResourceTrackerSP tracker_;
};

// The ops the emitted code cannot compute inline: each becomes a call to the NativeCalls::lanes
// entry at the op's own index.
bool IsLaneOp(Op op) {
    switch (op) {
        case Op::Exp:
        case Op::Exp2:
        case Op::Log:
        case Op::Log2:
        case Op::Pow:
        case Op::Sin:
        case Op::Cos:
        case Op::Tan:
        case Op::Asin:
        case Op::Acos:
        case Op::Atan:
        case Op::Atan2:
        case Op::Fmod:
            return true;
        default:
            return false;
    }
}

// Every register, buffer word and call the code would touch exists: otherwise the program is
// left to the instruction loop.
bool Compilable(const Program& p, const NativeCalls& calls) {
    // Widened to 64 bits so that it compares directly with the 64-bit gather bounds below.
    const std::uint64_t regs = p.registerCount;
    auto reg = [&](std::uint32_t r) { return r < regs; };
    for (const Instruction& in : p.code) {
        // Ops at or past Count have no slot in NativeCalls::lanes.
        if (in.op >= Op::Count)
            return false;
        // All four operand fields are checked, even for ops that ignore some of them, so any
        // out-of-range field sends the program to the loop.
        if (!reg(in.dst) || !reg(in.a) || !reg(in.b) || !reg(in.c))
            return false;
        if (IsLaneOp(in.op) && calls.lanes[static_cast<std::size_t>(in.op)] == nullptr)
            return false;
        if (in.op == Op::GatherConst || in.op == Op::GatherReg) {
            // Indices go through 32-bit integer lanes.
            if (in.d == 0 || in.d > (1u << 24))
                return false;
            // The last word a gather can touch: with b = 10, c = 2 and d = 4 it is 10 + 3 * 2 =
            // 16, which must be below arrayWords for GatherConst and below registerCount for
            // GatherReg.
            const std::uint64_t last = std::uint64_t{in.b} + std::uint64_t{in.d - 1} * in.c;
            if (in.op == Op::GatherConst ? last >= p.arrayWords : last >= regs)
                return false;
        }
        if (in.op == Op::Sample) {
            // in.b names the SampleOp, so it is checked against the table before being used as an
            // index.
            if (calls.sample == nullptr || in.b >= p.samples.size())
                return false;
            const SampleOp& s = p.samples[in.b];
            if (s.sampler >= p.samplers.size() || !reg(s.lodRegister))
                return false;
            for (std::uint32_t r : s.coord)
                if (!reg(r))
                    return false;
            for (std::uint32_t r : s.out)
                if (!reg(r))
                    return false;
        }
    }
    for (const ProgramOutput& out : p.outputs)
        for (std::uint32_t r : out.registers)
            if (!reg(r))
                return false;
    for (const ProgramInput& in : p.inputs)
        if (std::uint64_t{in.firstRegister} + 4 > regs)
            return false;
    return true;
}

// Builds the function: registers live in SSA values, loaded from the array at their first read
// and stored back at the end when anyone may read them later.
class Emitter {
public:
    // Sets up the types that every emitted instruction uses, and four per-register tables sized to
    // registerCount.
    Emitter(const Program& program, const NativeCalls& calls, llvm::Module& module)
        : p_(program), calls_(calls), m_(module), c_(module.getContext()), b_(c_) {
        f32_ = b_.getFloatTy();
        i32_ = b_.getInt32Ty();
        vec_ = llvm::FixedVectorType::get(f32_, kLanes);
        ivec_ = llvm::FixedVectorType::get(i32_, kLanes);
        fptr_ = f32_->getPointerTo();
        laneType_ = llvm::FunctionType::get(b_.getVoidTy(), {fptr_, fptr_, fptr_}, false);
        sampleType_ = llvm::FunctionType::get(b_.getVoidTy(), {b_.getInt8PtrTy(), i32_}, false);
        // current_ is the SSA value now holding a register (null until loaded or set), dirty_
        // records that this value is not yet in the array, written_ that this run assigned it, and
        // keep_ that it must be in the array when the function returns.
        current_.assign(p_.registerCount, nullptr);
        dirty_.assign(p_.registerCount, false);
        written_.assign(p_.registerCount, false);
        keep_.assign(p_.registerCount, false);
    }

    void Emit(const std::string& name) {
        // Matches NativeFunction: register array, constant arrays and context in, discarded-lane
        // mask out.
        auto* type = llvm::FunctionType::get(i32_, {fptr_, fptr_, b_.getInt8PtrTy()}, false);
        fn_ = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, m_);
        fn_->addFnAttr(llvm::Attribute::NoUnwind);
        // The device around the code reads and writes the registers 256 bits at a time: vectors
        // as wide make its stores feed the code's loads (and the code's stores its loads)
        // without waiting for the cache.
        fn_->addFnAttr("prefer-vector-width", "256");
        fn_->addFnAttr("min-legal-vector-width", "256");
        regs_ = fn_->getArg(0);
        arrays_ = fn_->getArg(1);
        context_ = fn_->getArg(2);
        b_.SetInsertPoint(llvm::BasicBlock::Create(c_, "entry", fn_));
        // Lane calls pass their operands through these.
        for (auto& block : scratch_) {
            llvm::AllocaInst* a = b_.CreateAlloca(vec_);
            // Aligned to match the Align(64) stores and loads that CallLanes makes through them.
            a->setAlignment(llvm::Align(64));
            block = b_.CreateBitCast(a, fptr_);
        }
        zero_ = llvm::ConstantFP::get(vec_, 0.0);
        one_ = llvm::ConstantFP::get(vec_, 1.0);
        // Starts as the constant 0; each Kill ORs its lanes into it, and the final value is the
        // function's result.
        killed_ = b_.getInt32(0);
        // Each instruction is emitted in program order into the single entry block, since the
        // function has no branches.
        for (const Instruction& in : p_.code) Instruction1(in);
        // What the host or a later run may read.
        for (const ProgramOutput& out : p_.outputs)
            for (std::uint32_t r : out.registers) keep_[r] = true;
        for (const ProgramInput& in : p_.inputs)
            for (unsigned k = 0; k < 4; ++k) keep_[in.firstRegister + k] = true;
        // Writes back only values that are not yet in the array and that the host, a later run or
        // the constant set may read. Temporaries that are written and never read again stay in
        // machine registers.
        for (std::uint32_t r = 0; r < p_.registerCount; ++r)
            if (dirty_[r] && (keep_[r] || r < p_.constantRegisters))
                Store(r);
        b_.CreateRet(killed_);
    }

private:
    // Register r occupies the kLanes floats starting at word r * kLanes, one float per lane.
    llvm::Value* Address(std::uint32_t r) {
        return b_.CreateBitCast(
            b_.CreateConstInBoundsGEP1_64(f32_, regs_, std::uint64_t{r} * kLanes),
            vec_->getPointerTo());
    }
    llvm::Value* Get(std::uint32_t r) {
        if (current_[r] == nullptr) {
            // Read before this run wrote it: its value comes from the last run, which must
            // therefore have stored it.
            if (!written_[r])
                keep_[r] = true;
            // Aligned to 4 only, because nothing guarantees more than float alignment for the
            // caller's array.
            current_[r] = b_.CreateAlignedLoad(vec_, Address(r), llvm::Align(4));
        }
        return current_[r];
    }
    // Only records the new value; the array is updated later, by Store.
    void Set(std::uint32_t r, llvm::Value* v) {
        current_[r] = v;
        dirty_[r] = true;
        written_[r] = true;
    }
    void Store(std::uint32_t r) {
        // Clearing dirty_ afterwards makes a repeated Store of the same value emit nothing.
        if (dirty_[r])
            b_.CreateAlignedStore(current_[r], Address(r), llvm::Align(4));
        dirty_[r] = false;
    }
    // Past the program's registers: nothing keeps track of them.
    void StoreTo(std::uint32_t r, llvm::Value* v) {
        b_.CreateAlignedStore(v, Address(r), llvm::Align(4));
    }
    // The register array holds a new value written behind the code's back.
    void Reload(std::uint32_t r) {
        current_[r] = nullptr;
        dirty_[r] = false;
        // Marking it written stops a later read from flagging it as carried over from the previous
        // run.
        written_[r] = true;
    }

    llvm::Value* Splat(float v) { return llvm::ConstantFP::get(vec_, v); }
    llvm::Value* Choose(llvm::Value* mask, llvm::Value* x, llvm::Value* y) {
        return b_.CreateSelect(mask, x, y);
    }
    llvm::Value* Flag(llvm::Value* mask) { return Choose(mask, one_, zero_); }
    llvm::Value* Unary(llvm::Intrinsic::ID id, llvm::Value* v) {
        return b_.CreateUnaryIntrinsic(id, v);
    }

    llvm::Value* CallLanes(Op op, std::uint32_t a, std::uint32_t b) {
        // LaneFunction takes pointers, so the operands pass through the stack slots; the second
        // one is loaded and stored only for two-operand ops.
        b_.CreateAlignedStore(Get(a), b_.CreateBitCast(scratch_[0], vec_->getPointerTo()),
                              llvm::Align(64));
        const bool two = op == Op::Pow || op == Op::Atan2 || op == Op::Fmod;
        if (two)
            b_.CreateAlignedStore(Get(b), b_.CreateBitCast(scratch_[1], vec_->getPointerTo()),
                                  llvm::Align(64));
        // The callee's address is embedded as a constant, so the compiled code stays tied to the
        // NativeCalls it was built with.
        auto address = reinterpret_cast<std::uintptr_t>(calls_.lanes[static_cast<std::size_t>(op)]);
        llvm::Value* callee = b_.CreateIntToPtr(b_.getInt64(address), laneType_->getPointerTo());
        b_.CreateCall(laneType_, callee, {scratch_[0], scratch_[1], scratch_[2]});
        return b_.CreateAlignedLoad(vec_, b_.CreateBitCast(scratch_[2], vec_->getPointerTo()),
                                    llvm::Align(64));
    }

    // The loop's ClampIndex for every lane, as 32-bit lanes of b + index * c.
    llvm::Value* GatherIndex(const Instruction& in) {
        llvm::Value* v = Get(in.a);
        const std::uint32_t top = in.d - 1;
        // ULE also holds for NaN, so a NaN index picks element 0. With d = 4 (top 3): -0.5 gives
        // 0, 2.7 truncates to 2, and 9 gives 3. With b = 10 and c = 2, the 2.7 lane then reads
        // word 10 + 2 * 2 = 14.
        llvm::Value* low = b_.CreateFCmpULE(v, zero_);
        llvm::Value* high = b_.CreateFCmpOGE(v, Splat(static_cast<float>(top)));
        llvm::Value* index =
            Choose(low, llvm::ConstantInt::get(ivec_, 0),
                   Choose(high, llvm::ConstantInt::get(ivec_, top), b_.CreateFPToSI(v, ivec_)));
        return b_.CreateAdd(llvm::ConstantInt::get(ivec_, in.b),
                            b_.CreateMul(index, llvm::ConstantInt::get(ivec_, in.c)));
    }
    llvm::Value* Gather(llvm::Value* base, llvm::Value* words) {
        llvm::Value* pointers = b_.CreateGEP(f32_, base, words);
        // An all-true mask, so every lane loads its own word.
        return b_.CreateMaskedGather(
            vec_, pointers, llvm::Align(4),
            llvm::ConstantInt::getTrue(llvm::FixedVectorType::get(b_.getInt1Ty(), kLanes)));
    }

    // In each group of four lanes, lanes 0 and 1 share a row and lanes 0 and 2 share a column.
    // Quad values {1, 2, 5, 7} give {1, 1, 2, 2} across x and {4, 5, 4, 5} across y: both lanes of
    // a pair get the same difference.
    llvm::Value* QuadDifference(llvm::Value* v, bool acrossX) {
        llvm::SmallVector<int, kLanes> to, from;
        for (unsigned q = 0; q < kLanes; q += 4) {
            const int x[4] = {1, 1, 3, 3}, xf[4] = {0, 0, 2, 2};
            const int y[4] = {2, 3, 2, 3}, yf[4] = {0, 1, 0, 1};
            for (unsigned i = 0; i < 4; ++i) {
                to.push_back(static_cast<int>(q) + (acrossX ? x[i] : y[i]));
                from.push_back(static_cast<int>(q) + (acrossX ? xf[i] : yf[i]));
            }
        }
        return b_.CreateFSub(b_.CreateShuffleVector(v, to), b_.CreateShuffleVector(v, from));
    }

    // Ops that return early (Kill, Sample, and any op without a case) leave dst untouched; every
    // other op ends in Set.
    void Instruction1(const Instruction& in) {
        auto A = [&] { return Get(in.a); };
        auto B = [&] { return Get(in.b); };
        auto C = [&] { return Get(in.c); };
        llvm::Value* r = nullptr;
        switch (in.op) {
            case Op::Mov:
                r = A();
                break;
            case Op::Add:
                r = b_.CreateFAdd(A(), B());
                break;
            case Op::Sub:
                r = b_.CreateFSub(A(), B());
                break;
            case Op::Mul:
                r = b_.CreateFMul(A(), B());
                break;
            case Op::Div:
                r = b_.CreateFDiv(A(), B());
                break;
            case Op::Mad:
                // A multiply and an add, each rounded, rather than one fused multiply-add.
                r = b_.CreateFAdd(b_.CreateFMul(A(), B()), C());
                break;
            case Op::Neg:
                r = b_.CreateFNeg(A());
                break;
            case Op::Abs:
                // Clears only the sign bit, so -0.0 becomes +0.0 and a NaN stays a NaN.
                r = b_.CreateBitCast(b_.CreateAnd(b_.CreateBitCast(A(), ivec_),
                                                  llvm::ConstantInt::get(ivec_, 0x7fffffffu)),
                                     vec_);
                break;
            case Op::Min: {
                llvm::Value *x = A(), *y = B();
                // OLT is false when either operand is NaN, so min(NaN, 2) gives 2 while min(2,
                // NaN) gives NaN; Max behaves the same way.
                r = Choose(b_.CreateFCmpOLT(x, y), x, y);
                break;
            }
            case Op::Max: {
                llvm::Value *x = A(), *y = B();
                r = Choose(b_.CreateFCmpOGT(x, y), x, y);
                break;
            }
            case Op::Sat: {
                llvm::Value* x = A();
                // NaN fails OGT and gives 0; 1.5 gives 1 and -0.2 gives 0.
                r = Choose(b_.CreateFCmpOGT(x, zero_), Choose(b_.CreateFCmpOLT(x, one_), x, one_),
                           zero_);
                break;
            }
            case Op::Floor:
                r = Unary(llvm::Intrinsic::floor, A());
                break;
            case Op::Ceil:
                r = Unary(llvm::Intrinsic::ceil, A());
                break;
            case Op::Frac:
                // Both calls to A() return the same cached value, so the register is loaded once.
                r = b_.CreateFSub(A(), Unary(llvm::Intrinsic::floor, A()));
                break;
            case Op::Trunc:
                r = Unary(llvm::Intrinsic::trunc, A());
                break;
            case Op::Round:
                // nearbyint follows the current rounding mode; under the default, ties go to even,
                // so 2.5 gives 2.
                r = Unary(llvm::Intrinsic::nearbyint, A());
                break;
            case Op::Rcp:
                r = b_.CreateFDiv(one_, A());
                break;
            case Op::Rsq:
                // A true square root and a division, two rounded operations, not an approximate
                // reciprocal.
                r = b_.CreateFDiv(one_, Unary(llvm::Intrinsic::sqrt, A()));
                break;
            case Op::Sqrt:
                r = Unary(llvm::Intrinsic::sqrt, A());
                break;
            case Op::Exp:
            case Op::Exp2:
            case Op::Log:
            case Op::Log2:
            case Op::Pow:
            case Op::Sin:
            case Op::Cos:
            case Op::Tan:
            case Op::Asin:
            case Op::Acos:
            case Op::Atan:
            case Op::Atan2:
            case Op::Fmod:
                r = CallLanes(in.op, in.a, in.b);
                break;
            case Op::Sign: {
                llvm::Value* x = A();
                // Both NaN and -0.0 give 0.
                r = Choose(b_.CreateFCmpOGT(x, zero_), one_,
                           Choose(b_.CreateFCmpOLT(x, zero_), Splat(-1.0f), zero_));
                break;
            }
            case Op::Lt:
                r = Flag(b_.CreateFCmpOLT(A(), B()));
                break;
            case Op::Le:
                r = Flag(b_.CreateFCmpOLE(A(), B()));
                break;
            case Op::Eq:
                r = Flag(b_.CreateFCmpOEQ(A(), B()));
                break;
            case Op::Ne:
                // UNE holds for NaN, so Ne gives 1 when either side is NaN, while Eq and Lt give
                // 0.
                r = Flag(b_.CreateFCmpUNE(A(), B()));
                break;
            case Op::And:
                // Any value other than zero, NaN included, counts as true.
                r = Flag(b_.CreateAnd(b_.CreateFCmpUNE(A(), zero_), b_.CreateFCmpUNE(B(), zero_)));
                break;
            case Op::Or:
                r = Flag(b_.CreateOr(b_.CreateFCmpUNE(A(), zero_), b_.CreateFCmpUNE(B(), zero_)));
                break;
            case Op::Not:
                r = Flag(b_.CreateFCmpOEQ(A(), zero_));
                break;
            case Op::Select:
                // A NaN condition also picks B.
                r = Choose(b_.CreateFCmpUNE(A(), zero_), B(), C());
                break;
            case Op::Kill: {
                llvm::Value* lanes =
                    b_.CreateBitCast(b_.CreateFCmpUNE(A(), zero_), b_.getIntNTy(kLanes));
                killed_ = b_.CreateOr(killed_, b_.CreateZExt(lanes, i32_));
                return;
            }
            case Op::GatherConst:
                // Word indices into the constant arrays, widened to 64 bits for the address
                // arithmetic.
                r = Gather(arrays_, b_.CreateZExt(GatherIndex(in), llvm::FixedVectorType::get(
                                                                       b_.getInt64Ty(), kLanes)));
                break;
            case Op::GatherReg: {
                llvm::Value* index = GatherIndex(in);
                // Read from the register array: every register the index may pick is there.
                for (std::uint32_t k = 0; k < in.d; ++k) Store(in.b + k * in.c);
                llvm::SmallVector<llvm::Constant*, kLanes> lane;
                for (unsigned i = 0; i < kLanes; ++i) lane.push_back(b_.getInt64(i));
                auto* i64vec = llvm::FixedVectorType::get(b_.getInt64Ty(), kLanes);
                // Lane i reads lane i of the chosen register: for an index of 5 it reads word 5 *
                // kLanes + i.
                llvm::Value* words =
                    b_.CreateAdd(b_.CreateMul(b_.CreateZExt(index, i64vec),
                                              llvm::ConstantInt::get(i64vec, kLanes)),
                                 llvm::ConstantVector::get(lane));
                r = Gather(regs_, words);
                break;
            }
            case Op::Ddx:
            case Op::Ddy:
                // Only a pixel program's lanes form quads; elsewhere the derivative is 0.
                r = p_.kind == ProgramKind::Pixel ? QuadDifference(A(), in.op == Op::Ddx) : zero_;
                break;
            case Op::Sample: {
                // What the fetch reads, in the register array: the coordinates (projected ones
                // divided here), their quad derivatives, an explicit level or bias.
                const SampleOp& s = p_.samples[in.b];
                const unsigned coordinates = s.dim == TextureDim::Tex1D   ? 1
                                             : s.dim == TextureDim::Tex2D ? 2
                                                                          : 3;
                const bool derivatives =
                    s.lod == LodMode::Implicit && p_.kind == ProgramKind::Pixel;
                for (unsigned k = 0; k < coordinates; ++k) {
                    // Scratch registers start right after the program's own registers. For a 2D
                    // fetch with registerCount 40, the projected u and v go to 40 and 41, their x
                    // differences to 43 and 44, and their y differences to 46 and 47.
                    const std::uint32_t fetch = p_.registerCount + k;
                    llvm::Value* c = nullptr;
                    if (s.projected) {
                        // The fourth coordinate divides the others.
                        c = b_.CreateFDiv(Get(s.coord[k]), Get(s.coord[3]));
                        StoreTo(fetch + kFetchProjected, c);
                    } else {
                        // The fetch reads an unprojected coordinate from the program's own
                        // register, so that register must be in the array before the call.
                        Store(s.coord[k]);
                        if (derivatives)
                            c = Get(s.coord[k]);
                    }
                    if (derivatives) {
                        StoreTo(fetch + kFetchDdx, QuadDifference(c, true));
                        StoreTo(fetch + kFetchDdy, QuadDifference(c, false));
                    }
                }
                // An explicit level or bias is read from the array by the fetch.
                if (s.lod != LodMode::Implicit)
                    Store(s.lodRegister);
                auto address = reinterpret_cast<std::uintptr_t>(calls_.sample);
                llvm::Value* callee =
                    b_.CreateIntToPtr(b_.getInt64(address), sampleType_->getPointerTo());
                b_.CreateCall(sampleType_, callee, {context_, b_.getInt32(in.b)});
                // The fetch wrote these into the array. Dropping the cached values makes later
                // reads load them, and clearing dirty_ stops an older value being stored over
                // them.
                for (std::uint32_t reg : s.out) Reload(reg);
                return;
            }
            default:
                return;
        }
        Set(in.dst, r);
    }

    const Program& p_;
    const NativeCalls& calls_;
    llvm::Module& m_;
    llvm::LLVMContext& c_;
    llvm::IRBuilder<> b_;
    llvm::Type *f32_ = nullptr, *i32_ = nullptr;
    llvm::FixedVectorType *vec_ = nullptr, *ivec_ = nullptr;
    llvm::PointerType* fptr_ = nullptr;
    llvm::FunctionType *laneType_ = nullptr, *sampleType_ = nullptr;
    llvm::Function* fn_ = nullptr;
    llvm::Value *regs_ = nullptr, *arrays_ = nullptr, *context_ = nullptr;
    llvm::Value* scratch_[3] = {};
    llvm::Value *zero_ = nullptr, *one_ = nullptr, *killed_ = nullptr;
    std::vector<llvm::Value*> current_;
    std::vector<bool> dirty_, written_, keep_;
};

void Optimise(llvm::Module& module) {
    // The four analysis managers must be registered and cross-linked before the pipeline built
    // from them can run.
    llvm::LoopAnalysisManager loops;
    llvm::FunctionAnalysisManager functions;
    llvm::CGSCCAnalysisManager sccs;
    llvm::ModuleAnalysisManager modules;
    llvm::PassBuilder builder;
    builder.registerModuleAnalyses(modules);
    builder.registerCGSCCAnalyses(sccs);
    builder.registerFunctionAnalyses(functions);
    builder.registerLoopAnalyses(loops);
    builder.crossRegisterProxies(loops, functions, sccs, modules);
    llvm::ModulePassManager passes =
        builder.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O1);
    passes.run(module, modules);
}

std::shared_ptr<const NativeCode> Compile(const Program& program, const NativeCalls& calls) {
    std::shared_ptr<Jit> jit = TheJit();
    // Both checks run before the lock is taken; a program that fails them never reaches the JIT.
    if (jit == nullptr || !Compilable(program, calls))
        return nullptr;
    // Held through naming, adding and lookup, so only one thread at a time changes the JIT or the
    // counter.
    std::lock_guard<std::mutex> hold(jit->lock);
    const std::string name = "zel_program_" + std::to_string(jit->next++);
    // Each program gets its own LLVM context, which moves into the JIT together with the module.
    llvm::orc::ThreadSafeContext context(std::make_unique<llvm::LLVMContext>());
    auto module = std::make_unique<llvm::Module>(name, *context.getContext());
    // Taken from the JIT so the module's layout and target match the code it will generate.
    module->setDataLayout(jit->lljit->getDataLayout());
    module->setTargetTriple(jit->lljit->getTargetTriple().str());
    Emitter(program, calls, *module).Emit(name);
    // verifyModule returns true when the module is broken; such a program is left to the loop.
    if (llvm::verifyModule(*module))
        return nullptr;
    Optimise(*module);
    // One tracker per module, so LlvmCode can unload just this program.
    llvm::orc::ResourceTrackerSP tracker = jit->lljit->getMainJITDylib().createResourceTracker();
    if (llvm::Error e = jit->lljit->addIRModule(
            tracker, llvm::orc::ThreadSafeModule(std::move(module), std::move(context)))) {
        llvm::consumeError(std::move(e));
        return nullptr;
    }
    auto symbol = jit->lljit->lookup(name);
    if (!symbol) {
        llvm::consumeError(symbol.takeError());
        // Unloads the module at once, since no LlvmCode exists yet to do it.
        if (llvm::Error e = tracker->remove())
            llvm::consumeError(std::move(e));
        return nullptr;
    }
    auto entry =
        reinterpret_cast<NativeFunction>(static_cast<std::uintptr_t>(symbol->getAddress()));
    return std::make_shared<const LlvmCode>(jit, std::move(tracker), entry);
}

}  // namespace

bool NativeAvailable() {
    // Off when ZEL_NO_JIT holds anything that is not empty and does not start with '0': "1" or
    // "yes" turns compilation off, while "0" or "" leaves it on.
    const char* off = std::getenv("ZEL_NO_JIT");
    return off == nullptr || off[0] == '\0' || off[0] == '0';
}

#else

namespace {

// Without the JIT, every program runs the instruction loop.
std::shared_ptr<const NativeCode> Compile(const Program&, const NativeCalls&) {
    return nullptr;
}

}  // namespace

bool NativeAvailable() {
    return false;
}

#endif

const NativeCode* NativeFor(const Program& program, const NativeCalls& calls, bool wait,
                            bool* settled) {
    NativeSlot& slot = program.native;
    // Deferred, so a caller that will not wait can try the lock instead.
    std::unique_lock<std::mutex> hold(slot.lock, std::defer_lock);
    // The other rendering threads go on with the instruction loop while one compiles.
    if (wait)
        hold.lock();
    else if (!hold.try_lock()) {
        *settled = false;
        return nullptr;
    }
    *settled = true;
    if (!slot.tried) {
        // Set before compiling, so a failed compilation is not retried; every later caller gets
        // the same null or the same code.
        slot.tried = true;
        slot.code = Compile(program, calls);
    }
    // The slot's shared pointer keeps the code alive while the program exists, so the raw pointer
    // is valid that long.
    return slot.code.get();
}

}  // namespace Hlsl
