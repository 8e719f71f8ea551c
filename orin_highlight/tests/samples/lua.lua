-- A counter module.
local M = {}

--[[ a long
comment ]]
function M.new(start)
  local self = { count = start or 0 }
  return setmetatable(self, { __index = M })
end

function M:increment(n)
  self.count = self.count + (n or 1)
  return self.count
end

local text = [[long "string"]]
print("count: " .. M.new(0x10):increment(2.5) .. "\n", text, nil, true)
return M
