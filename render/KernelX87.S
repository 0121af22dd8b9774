// The escape-time batches of two points side by side in the x87 registers (x86-64, System V).
//
// void mb_x87PairRun(Pair *pair)   -- the Pair and Lane layouts are in Kernel.cpp
//
// Each step of a point is the same sequence of roundings as the plain loop:
//   new zi = (zr + zr) * zi + cy      (zr + zr is zr * 2 exactly)
//   new zr = (zr * zr - zi * zi) + cx
// The two points' chains of dependent operations are independent, so the processor overlaps them.
// No escape test between the steps of a batch; at the end of each batch both z are stored, and a
// lane whose zr or zi has a size of 2 or more (or is not a number) stops the run with event 1;
// Kernel.cpp then runs that batch again with every step tested. Otherwise each lane counts the
// batch, looks for a cycle (event 2: z equal bit for bit to z at the start of the batch or to the
// kept z), keeps z at batch 1, 2, 4, ... (stopping with event 4 from batch 32 on, for a proof
// that the point never escapes) and stops with event 3 when it reaches maxBatches.
//
// Registers during a batch, st(0) first: zr0 zi0 zr1 zi1 cx0 cx1 cy and one free for the
// temporary. A step leaves a lane's zr in the slot of its zi and the other way round, so after an
// even number of steps the layout is back where it began.

        .set LANE1, 144
        .set CX, 0
        .set ZR, 16
        .set ZI, 32
        .set CURZR, 48
        .set CURZI, 64
        .set SR, 80
        .set SI, 96
        .set BATCHES, 112
        .set NEXTSAVE, 120
        .set EVENT, 128
        .set CY, 288
        .set MAXBATCHES, 304
        .set FIRSTPROOF, 32             // kFirstProofBatch in Kernel.cpp

// One step of the lane whose zr is in st(p) and zi in st(q); cx in st(c), cy in st(y). Arguments:
// p, p+1, q+1, c+1, y+1 (the positions while the temporary is pushed).
        .macro STEP p, p1, q1, c1, y1
        fld     %st(\p)            // t = zr
        fadd    %st(0), %st        // t = zr + zr
        fmul    %st(\q1), %st      // t = t * zi
        fadd    %st(\y1), %st      // t = t + cy: the new zi
        fxch    %st(\p1)           // t to zr's slot, zr on top
        fmul    %st(0), %st        // zr * zr
        fxch    %st(\q1)           // zr * zr to zi's slot, zi on top
        fmul    %st(0), %st        // zi * zi
        fsubr   %st(\q1), %st      // zr * zr - zi * zi
        fadd    %st(\c1), %st      // + cx: the new zr
        fstp    %st(\q1)           // into zi's slot
        .endm

// The end of a batch for the lane at byte offset off: store z (zr in st(p), zi in st(q)).
        .macro STORE off, p, q
        fld     %st(\p)
        fstpt   \off+CURZR(%rdi)
        fld     %st(\q)
        fstpt   \off+CURZI(%rdi)
        .endm

// Moves the 10 bytes of an extended value from src to dst through rdx.
        .macro COPY src, dst
        movq    \src(%rdi), %rdx
        movq    %rdx, \dst(%rdi)
        movw    \src+8(%rdi), %dx
        movw    %dx, \dst+8(%rdi)
        .endm

// The bookkeeping of one lane after a clean batch: take the stored z, count the batch, look for a
// cycle (against z at the start of the batch and against the kept z), keep z at the saving
// points, stop at maxBatches. Sets %ecx when the lane has an event.
        .macro ACCOUNT off
        movq    \off+BATCHES(%rdi), %rax
        incq    %rax
        movq    %rax, \off+BATCHES(%rdi)
        // The same z as at the start of the batch: a cycle whose length divides the batch.
        movq    \off+CURZR(%rdi), %rdx
        cmpq    \off+ZR(%rdi), %rdx
        jne     4f
        movw    \off+CURZR+8(%rdi), %dx
        cmpw    \off+ZR+8(%rdi), %dx
        jne     4f
        movq    \off+CURZI(%rdi), %rdx
        cmpq    \off+ZI(%rdi), %rdx
        jne     4f
        movw    \off+CURZI+8(%rdi), %dx
        cmpw    \off+ZI+8(%rdi), %dx
        jne     4f
        movl    $2, \off+EVENT(%rdi)
        movl    $1, %ecx
4:      COPY    \off+CURZR, \off+ZR
        COPY    \off+CURZI, \off+ZI
        cmpl    $2, \off+EVENT(%rdi)
        je      3f
        movq    \off+ZR(%rdi), %rdx
        cmpq    \off+SR(%rdi), %rdx
        jne     1f
        movw    \off+ZR+8(%rdi), %dx
        cmpw    \off+SR+8(%rdi), %dx
        jne     1f
        movq    \off+ZI(%rdi), %rdx
        cmpq    \off+SI(%rdi), %rdx
        jne     1f
        movw    \off+ZI+8(%rdi), %dx
        cmpw    \off+SI+8(%rdi), %dx
        jne     1f
        movl    $2, \off+EVENT(%rdi)
        movl    $1, %ecx
        jmp     3f
1:      cmpq    \off+NEXTSAVE(%rdi), %rax
        jne     2f
        COPY    \off+ZR, \off+SR
        COPY    \off+ZI, \off+SI
        shlq    \off+NEXTSAVE(%rdi)
        // From batch FIRSTPROOF on, a kept z is where Kernel.cpp tries an interior proof.
        cmpq    $FIRSTPROOF, %rax
        jb      2f
        movl    $4, \off+EVENT(%rdi)
        movl    $1, %ecx
2:      cmpq    MAXBATCHES(%rdi), %rax
        jne     3f
        movl    $3, \off+EVENT(%rdi)
        movl    $1, %ecx
3:
        .endm

        .text
        .p2align 4
        .globl  mb_x87PairRun
        .hidden mb_x87PairRun
        .type   mb_x87PairRun, @function
mb_x87PairRun:
        .cfi_startproc
        fldt    CY(%rdi)
        fldt    LANE1+CX(%rdi)
        fldt    CX(%rdi)
        fldt    LANE1+ZI(%rdi)
        fldt    LANE1+ZR(%rdi)
        fldt    ZI(%rdi)
        fldt    ZR(%rdi)
        .p2align 4
.Lbatch:
        .rept 4
        STEP    0, 1, 2, 5, 7          // lane 0: zr in st(0), zi in st(1)
        STEP    2, 3, 4, 6, 7          // lane 1: zr in st(2), zi in st(3)
        STEP    1, 2, 1, 5, 7          // lane 0: zr in st(1), zi in st(0)
        STEP    3, 4, 3, 6, 7          // lane 1: zr in st(3), zi in st(2)
        .endr
        STORE   0, 0, 1
        STORE   LANE1, 2, 3
        // A size of 2 or more, infinity and not-a-number all have bit 14 of the exponent word set.
        movzwl  CURZR+8(%rdi), %eax
        orw     CURZI+8(%rdi), %ax
        orw     LANE1+CURZR+8(%rdi), %ax
        orw     LANE1+CURZI+8(%rdi), %ax
        testl   $0x4000, %eax
        jnz     .Lsuspect
        xorl    %ecx, %ecx
        ACCOUNT 0
        ACCOUNT LANE1
        testl   %ecx, %ecx
        jz      .Lbatch
        jmp     .Lexit
.Lsuspect:
        movzwl  CURZR+8(%rdi), %eax
        orw     CURZI+8(%rdi), %ax
        shrl    $14, %eax
        andl    $1, %eax
        movl    %eax, EVENT(%rdi)
        movzwl  LANE1+CURZR+8(%rdi), %eax
        orw     LANE1+CURZI+8(%rdi), %ax
        shrl    $14, %eax
        andl    $1, %eax
        movl    %eax, LANE1+EVENT(%rdi)
.Lexit:
        fstp    %st(0)
        fstp    %st(0)
        fstp    %st(0)
        fstp    %st(0)
        fstp    %st(0)
        fstp    %st(0)
        fstp    %st(0)
        ret
        .cfi_endproc
        .size   mb_x87PairRun, .-mb_x87PairRun

        .section .note.GNU-stack, "", @progbits
