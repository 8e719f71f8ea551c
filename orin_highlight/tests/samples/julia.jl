# Computes things.
module Demo

export area

#= a block
   comment =#
"""
    area(r)

The area of a circle.
"""
function area(r::Float64)
    return π * r^2
end

const names = [:alpha, :beta]
x = 0x1F + 1_000 + 2.5im
println("area: $(area(2.0)) \$ for $x\n")
@show x, true, nothing, 'c'
end
