-- method_calls.rbs in Lua 5.4: the class is a table whose method the object finds through its
-- metatable.
local Counter = {}
Counter.__index = Counter

function Counter.new()
  return setmetatable({total = 0}, Counter)
end

function Counter:add(n)
  self.total = self.total + n
end

local c = Counter.new()
for i = 1, 1000000 do
  c:add(i % 7)
end
print(c.total)
