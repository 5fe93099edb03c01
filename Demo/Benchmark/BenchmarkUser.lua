-- The benchmark's user AI model: moves the user into the benchmark scene.
--@ variable enteredScene boolean false

function BenchmarkUser.onInit ( )
    this.enteredScene ( user.setScene ( this.getUser ( ), "Benchmark" ) ~= nil )
end
