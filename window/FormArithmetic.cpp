#include "ExtendedViews.h"
#include "Unit1.h"

// The form's arithmetics of the views: the extended one it holds from the start, and those the
// user can switch on beside it.

void TForm1::setViewArithmetic(mb::ViewArithmetic *arithmetic)
{
    mb::ViewArithmetic *const chosen = arithmetic ? arithmetic : m_extended.get();
    if (chosen == m_arithmetic)
        return;
    mb::ViewArithmetic *const before = m_arithmetic;
    m_arithmetic = chosen;
    before->selected(false);
    chosen->selected(true);
}

mb::ViewArithmetic *TForm1::arithmeticFor(const QString &precision) const
{
    if (precision.isEmpty())
        return m_extended.get();
    for (mb::ViewArithmetic *other : m_others)
        if (other->precision() == precision)
            return other;
    return nullptr;
}

void TForm1::takeView(mb::ViewArithmetic &arithmetic, int32_t limit)
{
    for (mb::ViewArithmetic *other : m_others)
        if (other != &arithmetic)
            other->released();
    if (&arithmetic != m_extended.get())
        m_extended->released();
    setViewArithmetic(&arithmetic);
    arithmetic.takeLimit(limit);
}
